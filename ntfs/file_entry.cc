/*
 * Copies parsed records so that they outlive their read buffer, finds the extension records of a
 * base record, and merges both into one view. Records go through add() into the store; finish()
 * must sort the index before attached() searches it, and attached() supplies the extensions for
 * gather_file(). The results point into the records instead of copying them, so those must stay
 * alive and in place while the results are in use.
 */
#include "ntfs/file_entry.h"

#include <algorithm>
#include <cstring>

namespace trewint {
namespace {

bool same_name(const unsigned char* a, uint8_t a_length, const unsigned char* b,
               uint8_t b_length) {
  return a_length == b_length && std::memcmp(a, b, 2 * size_t{a_length}) == 0;
}

// Compares raw bytes, so the order is not alphabetical: U+0100 (00 01) sorts before "a" (61 00).
// Grouping needs no more than equal names being neighbours, and two names tie here exactly when
// same_name() holds.
bool name_less(const DataAttribute* a, const DataAttribute* b) {
  int c = std::memcmp(a->name, b->name,
                      2 * size_t{std::min(a->name_length, b->name_length)});
  return c != 0 ? c < 0 : a->name_length < b->name_length;
}

}  // namespace

// The copied record still points into the caller's buffer. The first loops add up the text and
// resident values, the later ones copy them into one block and redirect each pointer. The block is
// on the heap, so the pointers hold when the object moves, as when the store's vector grows.
KeptRecord::KeptRecord(uint64_t entry, const Record& record)
    : entry_(entry), record_(record) {
  size_t bytes = 0;
  for (const NameAttribute& n : record_.names) bytes += 2 * size_t{n.length};
  for (const DataAttribute& d : record_.streams) {
    bytes += 2 * size_t{d.name_length};
    if (d.value) bytes += static_cast<size_t>(d.size);
  }
  for (const IndexRootAttribute& x : record_.indexes) {
    bytes += 2 * size_t{x.name_length};
  }
  // The spare byte gives a zero-length item at the end an address inside the block.
  text_ = std::make_unique<unsigned char[]>(bytes + 1);
  unsigned char* at = text_.get();
  for (NameAttribute& n : record_.names) {
    if (n.length) std::memcpy(at, n.name, 2 * size_t{n.length});
    n.name = at;
    at += 2 * size_t{n.length};
  }
  for (DataAttribute& d : record_.streams) {
    if (d.name_length) std::memcpy(at, d.name, 2 * size_t{d.name_length});
    d.name = at;
    at += 2 * size_t{d.name_length};
    if (d.value) {
      if (d.size) std::memcpy(at, d.value, static_cast<size_t>(d.size));
      d.value = at;
      at += static_cast<size_t>(d.size);
    }
  }
  for (IndexRootAttribute& x : record_.indexes) {
    if (x.name_length) std::memcpy(at, x.name, 2 * size_t{x.name_length});
    x.name = at;
    at += 2 * size_t{x.name_length};
  }
}

void ExtensionStore::add(KeptRecord kept) {
  records_.push_back(std::move(kept));
}

void ExtensionStore::finish() {
  by_base_.clear();
  for (uint32_t i = 0; i < records_.size(); ++i) {
    by_base_.push_back({records_[i].record().base.entry, i});
  }
  // Indexes break ties: records of one base stay in the order added.
  std::sort(by_base_.begin(), by_base_.end());
}

void ExtensionStore::attached(uint64_t entry, const Record& base,
                              std::vector<const Record*>& out) const {
  auto first =
      std::lower_bound(by_base_.begin(), by_base_.end(), entry,
                       [](const auto& a, uint64_t e) { return a.first < e; });
  for (auto it = first; it != by_base_.end() && it->first == entry; ++it) {
    const Record& r = records_[it->second].record();
    // A reused entry gets a new sequence number; extensions of its former file must not join the
    // new one.
    if (r.base.sequence != base.sequence) continue;
    if (!r.in_use() && base.in_use()) continue;
    out.push_back(&r);
  }
}

void gather_file(const Record& base, std::span<const Record* const> extensions,
                 FileView& view) {
  view.times = nullptr;
  view.file_attributes = 0;
  view.owner_id = 0;
  view.names.clear();
  view.has_data = false;
  view.data_size = 0;
  view.data_instance = 0;
  view.streams.clear();
  view.indexes.clear();

  auto each_record = [&](auto&& f) {
    f(base);
    for (const Record* r : extensions) f(*r);
  };
  each_record([&](const Record& r) {
    // The first record that has these gives all three together; once set, `times` blocks later
    // ones.
    if (!view.times && r.has_standard_information) {
      view.times = r.times;
      view.file_attributes = r.file_attributes;
      view.owner_id = r.owner_id;
    }
    for (const IndexRootAttribute& x : r.indexes) view.indexes.push_back(&x);
    for (const NameAttribute& n : r.names) {
      if (n.name_space == kPosixName || n.name_space == kWin32Name ||
          n.name_space == kWin32AndDosName) {
        view.names.push_back(&n);
      }
    }
  });
  // Needs the finished first pass: a Win32 name may stand in an extension while the base holds the
  // DOS one.
  if (view.names.empty()) {
    each_record([&](const Record& r) {
      for (const NameAttribute& n : r.names) {
        if (n.name_space == kDosName) view.names.push_back(&n);
      }
    });
  }

  // Streams: the unnamed one's size from its VCN 0 piece; the named ones
  // grouped by name, each group's size from its VCN 0 piece.
  bool have_unnamed = false;
  std::vector<const DataAttribute*> named;
  each_record([&](const Record& r) {
    for (const DataAttribute& d : r.streams) {
      if (d.name_length != 0) {
        named.push_back(&d);
      } else if (d.first_vcn == 0 && !have_unnamed) {
        have_unnamed = true;
        view.has_data = true;
        view.data_size = d.size;
        view.data_instance = d.instance;
      } else if (!view.has_data) {
        // A later piece seen first gives the instance for now, with size 0; a VCN 0 piece then
        // replaces both.
        view.has_data = true;
        view.data_instance = d.instance;
      }
    }
  });
  if (named.empty()) return;
  // Pieces in order of appearance, sorted stably by name: each group starts
  // with its first appearance.
  std::vector<std::pair<size_t, StreamRow>> groups;
  // For streams b, a, b the sorted order is 1, 0, 2 and the groups start at 1 (a) and 0 (b); the
  // last sort, by those positions, restores b, a.
  std::vector<size_t> order(named.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return name_less(named[a], named[b]);
  });
  for (size_t i = 0; i < order.size();) {
    const DataAttribute* lead = named[order[i]];
    StreamRow row{lead->name, lead->name_length, 0, lead->instance, nullptr};
    bool sized = false;
    size_t j = i;
    for (; j < order.size() &&
           same_name(named[order[j]]->name, named[order[j]]->name_length,
                     lead->name, lead->name_length);
         ++j) {
      // Of several pieces at VCN 0 the first counts.
      if (!sized && named[order[j]]->first_vcn == 0) {
        sized = true;
        row.size = named[order[j]]->size;
        row.instance = named[order[j]]->instance;
        row.value = named[order[j]]->value;
      }
    }
    groups.push_back({order[i], row});
    i = j;
  }
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& g : groups) view.streams.push_back(g.second);
}

}  // namespace trewint
