// trewint: reads the MFT (a raw copy, or where it lies on an NTFS volume or
// disk) and writes the CSV listing of its records that pennowick scans.
// Settings come from trewint.ini in the current folder; no arguments are
// read.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/cpu.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/sha256.h"
#include "evidence/ewf_source.h"
#include "evidence/open_path.h"
#include "evidence/scratch_copy.h"
#include "evidence/source_check.h"
#include "ntfs/attribute_data.h"
#include "ntfs/usn_journal.h"
#include "trewint/copy_pipeline.h"
#include "trewint/journal_file.h"
#include "trewint/list_mft.h"
#include "trewint/open_source.h"
#include "trewint/output_checks.h"
#include "trewint/settings.h"

namespace {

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

// Another source's bytes, which it does not own.
class BorrowedSource : public trewint::ByteSource {
 public:
  explicit BorrowedSource(trewint::ByteSource& source) : source_(source) {}
  uint64_t size() const override { return source_.size(); }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    return source_.read_at(offset, buffer, size);
  }

 private:
  trewint::ByteSource& source_;
};

// Opens the MFT in `source`.  When an EWF image's chunks failed their
// check on the way and the MFT is not found, the failed chunks are the
// reason, and the error names them.
trewint::OpenedMft open_mft_of(std::unique_ptr<trewint::ByteSource> source,
                               const trewint::ListSettings& settings,
                               const trewint::EwfSource* ewf) {
  try {
    return trewint::open_mft(std::move(source), settings.mft_file,
                             settings.volume);
  } catch (const common::InputError& e) {
    if (!ewf || ewf->failed_chunks().empty()) throw;
    const uint64_t first = ewf->failed_chunks().front();
    throw common::InputError(
        "'" + settings.mft_file + "': EWF chunk " + std::to_string(first) +
        " (in " + ewf->segment_of(first) + ")" +
        (first == 0 ? ", which holds the start of the image," : "") +
        " failed its check, so the MFT cannot be found: " + e.what());
  }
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

// Work run on a thread beside the caller's, or on the caller's own when no
// thread can start; finish() waits for it and throws what it threw.  Waits
// for it too when left unfinished, as when the caller fails first.
class BesideThread {
 public:
  BesideThread() = default;
  BesideThread(const BesideThread&) = delete;
  BesideThread& operator=(const BesideThread&) = delete;
  ~BesideThread() {
    if (thread_.joinable()) thread_.join();
  }

  void run(std::function<void()> work) {
    work_ = std::move(work);
    try {
      thread_ = std::thread([this] {
        try {
          work_();
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      work_();
    }
  }

  void finish() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  std::function<void()> work_;
  std::thread thread_;
  std::exception_ptr failure_;
};

// The change journal that the listing and the journal file read: the $J
// copy when one is given, otherwise the volume's own $UsnJrnl.
struct Journal {
  trewint::ByteSource* bytes = nullptr;  // null: none is read
  std::vector<trewint::ByteRange> stored;
  std::optional<trewint::JournalStream> stream;  // the volume's, when read
  std::string why_none;  // the console's line when none is read
};

// Finds the journal.  A volume's journal that cannot be read stops the run
// when the journal file was asked for; otherwise the listing goes on
// without it and the console says why.
void find_journal(Journal& journal, trewint::ByteSource* copy,
                  const trewint::OpenedMft& opened,
                  const trewint::ListingFinds& finds, bool required) {
  if (copy) {
    journal.bytes = copy;
    journal.stored = {{0, copy->size()}};
  } else if (!opened.volume) {
    journal.why_none =
        "Change journal: not read: the MFT was given alone (usn_journal_file "
        "can name a copy of its $J).";
  } else if (!finds.usn_journal) {
    journal.why_none = "Change journal: none on the volume.";
  } else {
    const trewint::MftAccess access{*opened.mft, opened.layout.record_size,
                                    opened.volume, opened.cluster_size};
    try {
      journal.stream = trewint::open_usn_journal(access, *finds.usn_journal);
    } catch (const common::InputError& e) {
      if (required) throw;
      journal.why_none =
          std::string("Change journal: not read: ") + e.what() + ".";
      return;
    }
    journal.bytes = journal.stream->bytes.get();
    journal.stored = journal.stream->stored;
  }
}

// Writes the journal file from the journal's records, its parent paths
// from `folders` (given every record and finished); with no journal read,
// the header row alone.  The rows are written to the file on a thread
// beside the one that makes them.
void write_journal(common::OutputFile& out, const Journal& journal,
                   trewint::JournalFolders& folders) {
  trewint::CopyPipeline writing(
      {[&](std::string_view text) { out.write(text); }});
  auto write = [&](std::string_view text) {
    std::vector<unsigned char> part = writing.spare();
    part.assign(text.begin(), text.end());
    writing.add(std::move(part));
  };
  std::string header(trewint::kJournalHeader);
  header += common::line_end();
  if (journal.bytes) {
    trewint::write_journal_rows(*journal.bytes, journal.stored, folders,
                                common::line_end(), write, header);
  } else {
    write(header);
  }
  writing.finish();
}

std::string count_line(const trewint::UsnCounts& counts, uint64_t names) {
  return "Change journal: " + std::to_string(counts.records()) + " records (" +
         std::to_string(counts.damaged) + " damaged, " +
         std::to_string(counts.ranges) + " range records), " +
         std::to_string(names) + " names not in the MFT.";
}

int run() {
  const trewint::ListSettings settings = trewint::load_config();
  if (!trewint::is_device_path(settings.mft_file) &&
      !common::path_exists(settings.mft_file)) {
    common::print_line("MFT file not found: " + settings.mft_file);
    return 0;
  }
  const bool copying = !settings.mft_copy.empty();
  std::vector<trewint::NamedOutput> outputs = {
      {"listing_file", settings.listing_file}};
  if (copying) outputs.push_back({"mft_copy", settings.mft_copy});
  const bool timeline = !settings.body_file.empty();
  if (timeline) outputs.push_back({"body_file", settings.body_file});
  const bool journaling = !settings.journal_file.empty();
  if (journaling) outputs.push_back({"journal_file", settings.journal_file});
  const bool journal_copied = !settings.usn_journal_file.empty();
  std::vector<trewint::NamedOutput> inputs;
  if (!settings.usn_journal_file.empty()) {
    inputs.push_back({"usn_journal_file", settings.usn_journal_file});
  }
  // Nothing is opened, for reading or writing, before the paths pass.
  trewint::check_source_kind(settings.mft_file);
  trewint::check_outputs(settings.mft_file, {}, outputs, inputs);
  // An EWF image is read through its media, found from its first segment.
  std::unique_ptr<trewint::ByteSource> source =
      trewint::open_path(settings.mft_file);
  // The media outlive the MFT read from them, and a failure to find it,
  // which may be theirs to explain.
  std::unique_ptr<trewint::EwfSource> media;
  trewint::EwfSource* ewf = nullptr;
  if (trewint::is_ewf_file(*source)) {
    media = std::make_unique<trewint::EwfSource>(settings.mft_file);
    ewf = media.get();
    source = std::make_unique<BorrowedSource>(*ewf);
    trewint::check_outputs(settings.mft_file, ewf->segment_names(), outputs,
                           inputs);
  }
  trewint::OpenedMft opened = open_mft_of(std::move(source), settings, ewf);
  std::unique_ptr<trewint::FileSource> journal_copy;
  if (journal_copied) {
    journal_copy =
        std::make_unique<trewint::FileSource>(settings.usn_journal_file);
  }
  if (!opened.note.empty()) {
    common::print_line(settings.mft_file + ": " + opened.note + ".");
  }
  if (opened.from_volume) {
    common::print_line(
        "NTFS volume at byte " + std::to_string(opened.volume_offset) + " of " +
        settings.mft_file + ": MFT of " + std::to_string(opened.mft->size()) +
        " bytes in " + std::to_string(opened.pieces) + " pieces, " +
        std::to_string(opened.cluster_size) + " bytes a cluster.");
  }
  // Each output is written under a temporary name and put in place only
  // once all are whole: a failed run leaves the earlier ones as they were.
  common::OutputFile listing(settings.listing_file,
                             common::OutputFile::Mode::kStaged);
  std::optional<common::OutputFile> body;
  if (timeline) {
    body.emplace(settings.body_file, common::OutputFile::Mode::kStaged);
  }
  std::optional<common::OutputFile> copy;
  std::optional<common::OutputFile> journal;
  if (journaling) {
    journal.emplace(settings.journal_file, common::OutputFile::Mode::kStaged);
  }
  common::Sha256 digest;
  // The copy is written, and hashed, each on a thread of its own, from the
  // buffers the listing's first pass read the MFT into.
  std::optional<trewint::CopyPipeline> writing;
  if (copying) {
    copy.emplace(settings.mft_copy, common::OutputFile::Mode::kStaged);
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
    again = &read_back.emplace(*writing, *copy, copy->writing_path());
  } else if (ewf) {
    again =
        &scratch.emplace(common::folder_of(settings.listing_file), *opened.mft,
                         [ewf] { return ewf->decoding_seconds(); });
  }
  // The journal's names follow the folder indexes' in the listing.  Its
  // records are read on a thread of their own, beside the indexes' rows,
  // once the MFT's rows give the names they are checked against.
  Journal usn;
  trewint::ListingFinds finds;
  trewint::JournalFolders journal_folders;
  trewint::JournalNames journal_names(finds.names);
  trewint::UsnCounts usn_counts;
  BesideThread reading;
  finds.on_mft_rows = [&](const trewint::ListingFinds& found) {
    find_journal(usn, journal_copy.get(), opened, found, journaling);
    if (!usn.bytes) return;
    reading.run([&] {
      usn_counts = trewint::read_usn_records(*usn.bytes, usn.stored,
                                             [&](const trewint::UsnRecord& r) {
                                               journal_folders.note(r);
                                               journal_names.note(r);
                                             });
      journal_folders.finish(found.folders);
    });
  };
  const trewint::IndexReading indexes{opened.volume, opened.cluster_size};
  trewint::ListingCounts counts = trewint::write_listing(
      *opened.mft, opened.layout, common::line_end(), common::worker_threads(),
      [&](std::string_view text) { listing.write(text); },
      writing ? &*writing : nullptr, again,
      timeline ? std::function<void(std::string_view)>(
                     [&](std::string_view text) { body->write(text); })
               : nullptr,
      &finds, &indexes);
  reading.finish();
  read_back.reset();
  scratch.reset();
  if (usn.bytes) {
    std::string text;
    journal_names.append_rows(journal_folders, common::line_end(), text,
                              [&](std::string& t) {
                                listing.write(t);
                                t.clear();
                              });
    listing.write(text);
    counts.rows += journal_names.size();
  }
  listing.close();
  if (body) body->close();
  if (copy) {
    writing->finish();
    copy->close();
  }
  if (journal) {
    write_journal(*journal, usn, journal_folders);
    journal->close();
  }
  listing.commit();
  if (copy) copy->commit();
  if (body) body->commit();
  if (journal) journal->commit();
  common::print_line("Read " + std::to_string(counts.slots) + " MFT records, " +
                     std::to_string(counts.damaged) + " damaged.");
  if (ewf) common::print_line(failed_chunks_line(*ewf));
  common::print_line(usn.bytes ? count_line(usn_counts, journal_names.size())
                               : usn.why_none);
  common::print_line(
      "Folder indexes: " + std::to_string(counts.index.read.entries) +
      " entries, " + std::to_string(counts.index.read.carved) +
      " from slack, " + std::to_string(counts.index.rows) +
      " names not in the MFT.");
  common::print_line("Listing of " + std::to_string(counts.rows) +
                     " rows written to " + settings.listing_file);
  if (body) {
    common::print_line("Body file of " + std::to_string(counts.body_lines) +
                       " lines written to " + settings.body_file);
  }
  if (copy) {
    common::print_line("MFT copy of " + std::to_string(digest.size()) +
                       " bytes written to " + settings.mft_copy + ", SHA-256 " +
                       common::to_hex(digest.finish()));
  }
  return 0;
}

}  // namespace

int main() { return common::run_program("trewint", run); }
