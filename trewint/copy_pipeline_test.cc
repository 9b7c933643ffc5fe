#include "trewint/copy_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/sha256.h"

namespace trewint {
namespace {

constexpr size_t kLargestPart = 5000;

// Byte `i` of the copy in every case: no period that a part size would
// hide.
unsigned char byte_at(uint64_t i) {
  return static_cast<unsigned char>((i * 2654435761u) >> 13);
}

// What a consumer saw: the bytes, and where each part lay in memory.
struct Seen {
  std::string bytes;
  std::vector<const char*> places;
};

struct Handed {
  std::string whole;                // every byte handed over, in order
  std::vector<const char*> places;  // where each part was read into
  std::set<const char*> buffers;    // the distinct buffers used
};

// Hands `pipeline` parts of the given sizes, in turn, as the listing's
// first pass does: each read into a buffer the pipeline gave back where it
// had one.
Handed hand_parts(CopyPipeline& pipeline, const std::vector<size_t>& sizes) {
  Handed run;
  for (size_t size : sizes) {
    std::vector<unsigned char> part = pipeline.spare();
    if (part.capacity() == 0) part.reserve(kLargestPart);
    part.resize(size);
    for (size_t i = 0; i < size; ++i) part[i] = byte_at(run.whole.size() + i);
    run.whole.append(reinterpret_cast<const char*>(part.data()), size);
    run.places.push_back(reinterpret_cast<const char*>(part.data()));
    run.buffers.insert(reinterpret_cast<const char*>(part.data()));
    pipeline.add(std::move(part));
  }
  return run;
}

std::vector<size_t> sizes_of(size_t parts, size_t first, size_t step) {
  std::vector<size_t> sizes;
  for (size_t i = 0; i < parts; ++i) {
    sizes.push_back((first + i * step) % (kLargestPart + 1));
  }
  return sizes;
}

TEST(CopyPipelineTest, EveryConsumerGetsEveryByteInOrderFromTheBufferRead) {
  struct Case {
    const char* name;
    size_t consumers;
    size_t max_waiting;
    std::vector<size_t> sizes;
    int slow;  // the consumer that sleeps on each part, or -1
  } cases[] = {
      {"one part", 2, 4, {4096}, -1},
      {"odd sizes, a slow writer", 2, 2, sizes_of(60, 1, 997), 0},
      {"odd sizes, a slow hash", 2, 3, sizes_of(60, 63, 1031), 1},
      {"empty parts among them", 2, 4, {0, 64, 0, 65, 0}, -1},
      {"one waiting at most", 3, 1, sizes_of(50, 4999, 4093), 2},
      {"a single consumer", 1, 4, sizes_of(80, 512, 4096), 0},
      {"many parts, many waiting", 2, 16, sizes_of(400, 7, 13), -1},
  };
  for (const Case& c : cases) {
    for (bool own_threads : {true, false}) {
      SCOPED_TRACE(std::string(c.name) +
                   (own_threads ? ", threads" : ", no threads"));
      std::vector<Seen> seen(c.consumers);
      common::Sha256 digest;
      std::vector<CopyPipeline::Consumer> consumers;
      for (size_t k = 0; k < c.consumers; ++k) {
        consumers.push_back([&seen, &c, k](std::string_view part) {
          if (static_cast<int>(k) == c.slow) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
          }
          seen[k].bytes.append(part);
          seen[k].places.push_back(part.data());
        });
      }
      consumers.push_back(
          [&digest](std::string_view part) { digest.update(part); });
      CopyPipeline pipeline(std::move(consumers), c.max_waiting, own_threads);
      const Handed run = hand_parts(pipeline, c.sizes);
      pipeline.finish();
      for (size_t k = 0; k < c.consumers; ++k) {
        EXPECT_TRUE(seen[k].bytes == run.whole) << "consumer " << k;
        // Not copied on the way: each consumer reads the buffer the part
        // was read into.
        EXPECT_EQ(seen[k].places, run.places) << "consumer " << k;
      }
      EXPECT_EQ(digest.size(), run.whole.size());
      EXPECT_EQ(common::to_hex(digest.finish()), common::sha256_hex(run.whole));
      // Buffers come back: no more in use than wait, and one being filled.
      EXPECT_LE(run.buffers.size(), c.max_waiting + 1);
    }
  }
}

// A consumer that fails (a full disk) stops the copy: the failure comes out
// of add() or finish(), never a finish that looks like success, and add()
// stops waiting for room once it has happened.
TEST(CopyPipelineTest, AFailureOfAnyConsumerIsThrownAndEndsTheCopy) {
  struct Case {
    size_t failing;  // which of the two consumers fails
    size_t at_part;  // on which part
    size_t max_waiting;
  } cases[] = {
      {0, 0, 4}, {0, 17, 2}, {1, 17, 4}, {0, 59, 1}, {1, 0, 1}, {0, 30, 8},
  };
  const std::vector<size_t> sizes = sizes_of(60, 100, 333);
  for (const Case& c : cases) {
    for (bool own_threads : {true, false}) {
      SCOPED_TRACE("consumer " + std::to_string(c.failing) + " fails at part " +
                   std::to_string(c.at_part) + ", " +
                   std::to_string(c.max_waiting) + " waiting" +
                   (own_threads ? ", threads" : ", no threads"));
      std::vector<size_t> parts_seen(2, 0);
      std::vector<CopyPipeline::Consumer> consumers;
      for (size_t k = 0; k < 2; ++k) {
        consumers.push_back([&parts_seen, &c, k](std::string_view) {
          if (k == c.failing && parts_seen[k] == c.at_part) {
            throw common::OutputError("cannot write 'copy.bin': disk full");
          }
          ++parts_seen[k];
        });
      }
      CopyPipeline pipeline(std::move(consumers), c.max_waiting, own_threads);
      size_t added = 0;
      std::string failure;
      try {
        for (size_t size : sizes) {
          std::vector<unsigned char> part(size, 'x');
          pipeline.add(std::move(part));
          ++added;
        }
      } catch (const common::OutputError& e) {
        failure = e.what();
      }
      // The failing consumer had at most `max_waiting` parts ahead of it.
      EXPECT_LE(added, std::min(sizes.size(), c.at_part + c.max_waiting + 1));
      try {
        pipeline.finish();
        if (failure.empty()) ADD_FAILURE() << "finish() reported success";
      } catch (const common::OutputError& e) {
        failure = e.what();
      }
      EXPECT_EQ(failure, "cannot write 'copy.bin': disk full");
      EXPECT_THROW(pipeline.finish(), common::OutputError);
      EXPECT_EQ(parts_seen[c.failing], c.at_part);
    }
  }
}

// The listing can fail while the copy is under way: the pipeline is then
// dropped with parts still waiting, which must neither hang nor crash.
TEST(CopyPipelineTest, IsDroppedWithPartsWaiting) {
  for (size_t max_waiting : {1u, 4u}) {
    std::vector<CopyPipeline::Consumer> consumers = {
        [](std::string_view) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [](std::string_view) {}};
    CopyPipeline pipeline(std::move(consumers), max_waiting);
    hand_parts(pipeline, sizes_of(10, 4096, 0));
  }
}

}  // namespace
}  // namespace trewint
