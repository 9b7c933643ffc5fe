// trewint: reads the MFT (a raw copy, or where it lies on an NTFS volume or
// disk) and writes the CSV listing of its records that pennowick scans.
// Settings come from trewint.ini in the current folder; no arguments are
// read.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/same_file.h"
#include "common/sha256.h"
#include "trewint/copy_pipeline.h"
#include "trewint/ewf_source.h"
#include "trewint/list_mft.h"
#include "trewint/open_source.h"
#include "trewint/scratch_copy.h"
#include "trewint/settings.h"

namespace {

// Creating an output truncates its file: never the source it is made of.
void refuse_source_as_output(const std::string& source, const std::string& key,
                             const std::string& output) {
  if (common::same_file(source, output)) {
    throw common::OutputError(
        key + " '" + output + "' is the MFT file itself; writing the " +
        (key == "listing_file" ? "listing" : "copy") + " would destroy it");
  }
}

// How many chunks of an EWF image failed their check, and the first few.
std::string failed_chunks_line(const trewint::EwfSource& ewf) {
  const std::vector<uint64_t> failed = ewf.failed_chunks();
  std::string line =
      "EWF chunks that failed their check: " + std::to_string(failed.size());
  if (failed.empty()) return line + ".";
  constexpr size_t kNamed = 5;
  line += " (";
  for (size_t i = 0; i < failed.size() && i < kNamed; ++i) {
    if (i) line += ", ";
    line += "chunk " + std::to_string(failed[i]) + " in " +
            ewf.segment_of(failed[i]);
  }
  if (failed.size() > kNamed) line += ", ...";
  return line + "); the records in them count as damaged.";
}

// The MFT copy read back by the listing's second pass once the first has
// written it whole, so that an evidence file's chunks are inflated once.
class CopyReadBack : public trewint::KeptReading {
 public:
  CopyReadBack(trewint::CopyPipeline& writing, common::OutputFile& copy,
               const std::string& path)
      : writing_(writing), copy_(copy), path_(path) {}
  void keep(uint64_t, const unsigned char*, size_t) override {}
  trewint::ByteSource* kept(uint64_t size) override {
    writing_.finish();
    copy_.flush();
    try {
      source_ = std::make_unique<trewint::FileSource>(path_);
    } catch (const common::InputError&) {
      return nullptr;  // the evidence file is read again
    }
    return source_->size() >= size ? source_.get() : nullptr;
  }

 private:
  trewint::CopyPipeline& writing_;
  common::OutputFile& copy_;
  std::string path_;
  std::unique_ptr<trewint::FileSource> source_;
};

int run() {
  const trewint::ListSettings settings = trewint::load_config();
  if (!trewint::is_device_path(settings.mft_file) &&
      !common::path_exists(settings.mft_file)) {
    common::print_line("MFT file not found: " + settings.mft_file);
    return 0;
  }
  refuse_source_as_output(settings.mft_file, "listing_file",
                          settings.listing_file);
  const bool copying = !settings.mft_copy.empty();
  if (copying) {
    refuse_source_as_output(settings.mft_file, "mft_copy", settings.mft_copy);
    if (settings.mft_copy == settings.listing_file ||
        common::same_file(settings.mft_copy, settings.listing_file)) {
      throw common::OutputError("mft_copy '" + settings.mft_copy +
                                "' is the listing_file too");
    }
  }
  // An EWF image is read through its media, found from its first segment.
  std::unique_ptr<trewint::ByteSource> source =
      trewint::open_path(settings.mft_file);
  trewint::EwfSource* ewf = nullptr;
  if (trewint::is_ewf_file(*source)) {
    auto media = std::make_unique<trewint::EwfSource>(settings.mft_file);
    ewf = media.get();
    source = std::move(media);
  }
  trewint::OpenedMft opened =
      trewint::open_mft(std::move(source), settings.mft_file, settings.volume);
  if (opened.from_volume) {
    common::print_line(
        "NTFS volume at byte " + std::to_string(opened.volume_offset) + " of " +
        settings.mft_file + ": MFT of " + std::to_string(opened.mft->size()) +
        " bytes in " + std::to_string(opened.pieces) + " pieces, " +
        std::to_string(opened.cluster_size) + " bytes a cluster.");
  }
  common::OutputFile listing(settings.listing_file);
  std::optional<common::OutputFile> copy;
  common::Sha256 digest;
  // The copy is written, and hashed, each on a thread of its own, from the
  // buffers the listing's first pass read the MFT into.
  std::optional<trewint::CopyPipeline> writing;
  if (copying) {
    copy.emplace(settings.mft_copy);
    writing.emplace(std::vector<trewint::CopyPipeline::Consumer>{
        [&](std::string_view bytes) { copy->write(bytes); },
        [&](std::string_view bytes) { digest.update(bytes); }});
  }
  // Every chunk of an evidence file is inflated and checked as it is read:
  // the listing's second pass reads the MFT its first kept, in the copy
  // when one is made, otherwise in a scratch file as far as writing that
  // costs less than inflating.
  std::optional<CopyReadBack> read_back;
  std::optional<trewint::ScratchCopy> scratch;
  trewint::KeptReading* again = nullptr;
  if (ewf && copy) {
    again = &read_back.emplace(*writing, *copy, settings.mft_copy);
  } else if (ewf) {
    again =
        &scratch.emplace(common::folder_of(settings.listing_file), *opened.mft,
                         [ewf] { return ewf->decoding_seconds(); });
  }
  const trewint::ListingCounts counts = trewint::write_listing(
      *opened.mft, opened.layout, common::line_end(), common::worker_threads(),
      [&](std::string_view text) { listing.write(text); },
      writing ? &*writing : nullptr, again);
  read_back.reset();
  scratch.reset();
  listing.close();
  if (copy) {
    writing->finish();
    copy->close();
  }
  common::print_line("Read " + std::to_string(counts.slots) + " MFT records, " +
                     std::to_string(counts.damaged) + " damaged.");
  if (ewf) common::print_line(failed_chunks_line(*ewf));
  common::print_line("Listing of " + std::to_string(counts.rows) +
                     " rows written to " + settings.listing_file);
  if (copy) {
    common::print_line("MFT copy of " + std::to_string(digest.size()) +
                       " bytes written to " + settings.mft_copy + ", SHA-256 " +
                       common::to_hex(digest.finish()));
  }
  return 0;
}

}  // namespace

int main() { return common::run_program("trewint", run); }
