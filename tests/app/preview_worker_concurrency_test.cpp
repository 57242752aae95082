// The preview and thumbnail worker: the newest-first queue with its limit,
// thumbnails read from a real image file through the store, the thumbnail
// states kept apart from the check marks, and a new scan's generation.

#include "app/preview_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/app_core.h"
#include "common/fake_picture_codec.h"
#include "common/test_support.h"
#include "content/file_type_table.h"
#include "core/notifier.h"
#include "store/store.h"

namespace trovium::app {
namespace {

// Tests the preview worker's queue on its own and its thread against a real image file.
// PreviewQueue keeps a waiting preview request last and lets a newer one replace it. Take hands
// out the newest request first and moves the oldest beyond kMaxWaitingRequests into the dropped
// list. The fixture builds a 48 MiB image and places found files in it by sector through the
// FoundFileStore. PreviewWorker reads those files on its own thread, so the tests poll ThumbState
// or TakePreview until an answer arrives. Req and Records build queue entries and read them back
// by record number.
QueuedRequest Req(int32_t kind, uint32_t record) {
  QueuedRequest q;
  q.request.kind = kind;
  q.asked_record = record;
  return q;
}

// Lists the queued records from front to back; Take reads from the back.
std::vector<uint32_t> Records(const PreviewQueue& q) {
  std::vector<uint32_t> out;
  for (const QueuedRequest& r : q.items()) out.push_back(r.asked_record);
  return out;
}

// Kind 1 is the preview here: it keeps the last place, and kind 0 thumbnail requests are put
// before it, so only one preview waits at a time.
TEST(PreviewQueue, AWaitingPreviewStaysLastAndANewOneReplacesIt) {
  PreviewQueue q;
  q.Push(Req(0, 1));
  q.Push(Req(1, 2));
  q.Push(Req(0, 3));  // goes before the waiting preview
  EXPECT_EQ(Records(q), (std::vector<uint32_t>{1, 3, 2}));
  q.Push(Req(1, 4));  // replaces it
  EXPECT_EQ(Records(q), (std::vector<uint32_t>{1, 3, 4}));
  std::vector<QueuedRequest> dropped;
  // Take pops the back, so the replacing preview 4 comes out before thumbnails 3 and 1; with fewer
  // than the limit waiting, nothing is dropped.
  EXPECT_EQ(q.Take(dropped)->asked_record, 4u);  // newest first
  EXPECT_EQ(q.Take(dropped)->asked_record, 3u);
  EXPECT_EQ(q.Take(dropped)->asked_record, 1u);
  EXPECT_FALSE(q.Take(dropped));
  EXPECT_TRUE(dropped.empty());
}

// Push trims nothing: all 300 requests wait until the first Take, which keeps the newest and drops
// the oldest. Records 0 through 43 make 44 dropped, so the limit is 256, and 255 remain once 299
// is taken.
TEST(PreviewQueue, TakingTrimsTheOldestBeyondTheLimit) {
  PreviewQueue q;
  for (uint32_t i = 0; i < 300; ++i) q.Push(Req(0, i));
  std::vector<QueuedRequest> dropped;
  EXPECT_EQ(q.Take(dropped)->asked_record, 299u);
  ASSERT_EQ(dropped.size(), 300u - kMaxWaitingRequests);
  EXPECT_EQ(dropped.front().asked_record, 0u);
  EXPECT_EQ(dropped.back().asked_record, 43u);
  EXPECT_EQ(q.size(), kMaxWaitingRequests - 1);
}

// A store over an image file whose found files are laid out by the test.
class PreviewWorkerTest : public ::testing::Test {
 protected:
  // 48 MiB is 98304 sectors of 512 bytes, room for files at the sectors the tests pick and an end
  // to read past.
  static constexpr uint64_t kImageBytes = 48ull << 20;

  // The fake codec is installed before any worker runs, so thumbnails decode through it. The image
  // gets 1 MiB of zeros and is then extended to 48 MiB. The store is reset over it as a source
  // covering every sector.
  void SetUp() override {
    SetPictureCodec(&codec_);
    image_ = dir_.File("card.img");
    std::vector<uint8_t> bytes(1 << 20, 0);
    ASSERT_TRUE(test::WriteFile(image_, bytes));
    std::filesystem::resize_file(image_, kImageBytes);
    source_.device_path = image_;
    source_.device_sectors = kImageBytes / 512;
    source_.sector_count = source_.device_sectors;
    store_.Reset(source_, false);
  }
  void TearDown() override {
    // The worker stops before the codec is unset, so its thread is no longer decoding when the
    // codec goes.
    worker_.Stop();
    SetPictureCodec(nullptr);
  }

  // Writes `bytes` at sector `lba` and adds a found file over them.
  uint32_t AddFile(uint8_t type, const std::string& name, uint64_t lba, const std::string& bytes,
                   uint64_t size = UINT64_MAX) {
    // Opened for update so files placed earlier keep their bytes; the offset is lba times 512,
    // cast to long for fseek.
    std::FILE* f = std::fopen(image_.c_str(), "r+b");
    EXPECT_TRUE(f);
    std::fseek(f, static_cast<long>(lba * 512), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The file type goes into the record's parent field. A size of UINT64_MAX means the byte count
    // written, so a test can declare a size larger than the bytes it places, as the 40 MiB
    // pictures do.
    FileRecord r;
    r.name = name;
    r.parent = type;
    r.data_lba = lba;
    r.size = size == UINT64_MAX ? bytes.size() : size;
    return store_.AddFoundFile(r);
  }

  // Sets the window that receives the worker's messages and a fresh generation for this source,
  // then starts the thread.
  void Start() {
    worker_.SetWindow(&window_);
    worker_.NewGeneration(SourceLocationOf(source_));
    worker_.Start();
  }

  // Waits until the record's thumbnail is answered.
  uint16_t Settle(uint32_t record) {
    // Polls up to 500 times at 5 ms, about 2.5 s, and returns the last state seen if neither ready
    // nor failed came.
    for (int i = 0; i < 500; ++i) {
      const uint16_t s = worker_.ThumbState(kFoundVolumeIndex, record);
      if (s == kThumbReady || s == kThumbFailed) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return worker_.ThumbState(kFoundVolumeIndex, record);
  }

  std::optional<PreviewResult> WaitPreview() {
    // The same 2.5 s poll for a finished preview; nullopt means none came.
    for (int i = 0; i < 500; ++i) {
      if (auto r = worker_.TakePreview()) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  FakeCodec codec_;
  test::TempDir dir_;
  std::string image_;
  VolumeRecord source_;
  FoundFileStore store_;
  RecordingNotifier window_;
  PreviewWorker worker_{store_};
};

// Four files: a 400×200 picture, a docx whose bytes are plain text, a txt, and a picture declared
// as 40 MiB. The jpg is checked first to show that thumbnail answers leave check marks alone.
TEST_F(PreviewWorkerTest, PicturesGetThumbnailsAndOthersTheirIcon) {
  const uint32_t jpg = AddFile(kFileTypeJpg, "a.jpg", 100, FakePicture(400, 200));
  const uint32_t docx = AddFile(kFileTypeDocx, "b.docx", 200, "not a zip at all, just text bytes");
  const uint32_t txt = AddFile(kFileTypeTxt, "c.txt", 300, "hello");
  const uint32_t big = AddFile(kFileTypeJpg, "d.jpg", 400, FakePicture(10, 10), 40ull << 20);
  Start();
  ASSERT_EQ(store_.ToggleCheck(kFoundVolumeIndex, jpg), true);

  // Queued requests return null at once. The txt and the 40 MiB picture are refused without
  // queueing, so their state already reads failed below.
  EXPECT_EQ(worker_.RequestThumbnail(kFoundVolumeIndex, jpg), nullptr);  // queued
  EXPECT_EQ(worker_.RequestThumbnail(kFoundVolumeIndex, docx), nullptr);
  EXPECT_EQ(worker_.RequestThumbnail(kFoundVolumeIndex, txt), nullptr);   // not a thumbnail type
  EXPECT_EQ(worker_.RequestThumbnail(kFoundVolumeIndex, big), nullptr);   // above 32 MiB
  EXPECT_EQ(worker_.ThumbState(kFoundVolumeIndex, txt), kThumbFailed);
  EXPECT_EQ(worker_.ThumbState(kFoundVolumeIndex, big), kThumbFailed);

  EXPECT_EQ(Settle(jpg), kThumbReady);
  EXPECT_EQ(Settle(docx), kThumbFailed);  // a .docx without a ZIP signature
  // Once ready, the same call returns the shared block. The fake codec's thumbnail holds FF D8 and
  // then 118 and 59, sizes in the picture's 2:1 ratio.
  SharedBlock block = worker_.RequestThumbnail(kFoundVolumeIndex, jpg);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->kind, kPreviewPicture);
  EXPECT_EQ(block->data, (std::vector<uint8_t>{0xFF, 0xD8, 118, 59}));
  EXPECT_EQ(window_.Count(kMsgThumbnailReady), 2u);
  // The worker's answers never touch the check marks.
  EXPECT_EQ(store_.CheckState(kFoundVolumeIndex, jpg), kChecked);
  // The worker keeps thumbnail state apart from the store: the record's own thumb_state stays
  // none.
  EXPECT_EQ(store_.Record(kFoundVolumeIndex, jpg)->thumb_state(), kThumbNone);
}

TEST_F(PreviewWorkerTest, PreviewsOfEmptyLargeAndUnreadableFiles) {
  // The empty file is declared with size 0. The large one is declared as 40 MiB with only 4 KiB
  // written. p.txt starts 10 sectors past the image's 98304.
  const uint32_t empty = AddFile(kFileTypeTxt, "e.txt", 100, "", 0);
  const uint32_t large = AddFile(kFileTypeJpg, "l.jpg", 2048, std::string(4096, 'x'), 40ull << 20);
  const uint32_t past = AddFile(kFileTypeTxt, "p.txt", kImageBytes / 512 + 10, "", 4096);
  Start();

  worker_.RequestPreview(kFoundVolumeIndex, empty);
  std::optional<PreviewResult> r = WaitPreview();
  ASSERT_TRUE(r && r->block);
  EXPECT_EQ(r->record, empty);
  EXPECT_EQ(r->block->text, std::string(kEmptyFileText));

  worker_.RequestPreview(kFoundVolumeIndex, large);
  r = WaitPreview();
  ASSERT_TRUE(r && r->block);
  EXPECT_EQ(r->block->kind, kPreviewDump);  // only its first MiB, as a dump
  EXPECT_EQ(r->block->data.size(), kLargePreviewBytes);

  worker_.RequestPreview(kFoundVolumeIndex, past);  // its data lies past the image's end
  r = WaitPreview();
  ASSERT_TRUE(r && r->block);
  EXPECT_EQ(r->block->kind, kPreviewText);
  EXPECT_EQ(r->block->text, std::string("读取文件数据失败！"));
  // Each of the three previews, the failed read included, posts one preview message.
  EXPECT_EQ(window_.Count(kMsgPreviewBlock), 3u);
}

// With the thread not started nothing is taken, so the limit must hold while requests pile up.
// WaitingCount stays at or below kMaxWaitingRequests after each of the 1000 requests and peaks
// exactly there.
TEST_F(PreviewWorkerTest, AThousandPicturesNeverLeaveMoreThanTheLimitWaiting) {
  std::vector<uint32_t> records;
  for (uint32_t i = 0; i < 1000; ++i)
    records.push_back(AddFile(kFileTypeJpg, "p" + std::to_string(i) + ".jpg", 100 + i * 2, FakePicture(50, 50)));
  // Not started yet: nothing is taken while the requests pile up.
  worker_.NewGeneration(SourceLocationOf(source_));
  for (uint32_t r : records) {
    worker_.RequestThumbnail(kFoundVolumeIndex, r);
    ASSERT_LE(worker_.WaitingCount(), kMaxWaitingRequests);
  }
  EXPECT_EQ(worker_.MostWaiting(), kMaxWaitingRequests);
  // The cells scrolled past were forgotten and are asked for again when shown.
  EXPECT_EQ(worker_.ThumbState(kFoundVolumeIndex, records.front()), kThumbNone);
  EXPECT_EQ(worker_.ThumbState(kFoundVolumeIndex, records.back()), kThumbRequested);
  worker_.SetWindow(&window_);
  worker_.Start();
  EXPECT_EQ(Settle(records.back()), kThumbReady);
  // records[1000 - limit] is the oldest request still kept, so it too is answered once the thread
  // runs.
  EXPECT_EQ(Settle(records[1000 - kMaxWaitingRequests]), kThumbReady);
  // The forgotten first record is queued anew when asked for again.
  EXPECT_EQ(worker_.RequestThumbnail(kFoundVolumeIndex, records.front()), nullptr);
  EXPECT_EQ(Settle(records.front()), kThumbReady);
}

// A new generation plus a store reset clears the worker's states, while a block a cell still holds
// stays valid because it is shared. Small fake pictures keep their sizes, 40×40 and later 20×10,
// which tells the two files apart.
TEST_F(PreviewWorkerTest, ANewScanDropsWhatWaitsButKeepsBlocksCellsHold) {
  const uint32_t jpg = AddFile(kFileTypeJpg, "a.jpg", 100, FakePicture(40, 40));
  Start();
  worker_.RequestThumbnail(kFoundVolumeIndex, jpg);
  ASSERT_EQ(Settle(jpg), kThumbReady);
  SharedBlock held = worker_.RequestThumbnail(kFoundVolumeIndex, jpg);
  ASSERT_TRUE(held);

  worker_.NewGeneration(SourceLocationOf(source_));
  store_.Reset(source_, false);
  EXPECT_EQ(worker_.ThumbState(kFoundVolumeIndex, jpg), kThumbNone);
  EXPECT_EQ(held->data, (std::vector<uint8_t>{0xFF, 0xD8, 40, 40}));  // still valid
  // The same index now names another file: it is read afresh, not answered
  // from what the old store's record left behind.
  const uint32_t other = AddFile(kFileTypeJpg, "b.jpg", 300, FakePicture(20, 10));
  // After Reset the store hands out the same record number again.
  ASSERT_EQ(other, jpg);
  worker_.RequestThumbnail(kFoundVolumeIndex, other);
  ASSERT_EQ(Settle(other), kThumbReady);
  EXPECT_EQ(worker_.RequestThumbnail(kFoundVolumeIndex, other)->data, (std::vector<uint8_t>{0xFF, 0xD8, 20, 10}));
}

// Stop works without Start: it empties the queue and clears the state. Later requests return null
// and queue nothing.
TEST_F(PreviewWorkerTest, StopForgetsWhatWaits) {
  const uint32_t jpg = AddFile(kFileTypeJpg, "a.jpg", 100, FakePicture(40, 40));
  worker_.NewGeneration(SourceLocationOf(source_));
  worker_.RequestThumbnail(kFoundVolumeIndex, jpg);
  EXPECT_EQ(worker_.WaitingCount(), 1u);
  worker_.Stop();
  EXPECT_EQ(worker_.WaitingCount(), 0u);
  EXPECT_EQ(worker_.ThumbState(kFoundVolumeIndex, jpg), kThumbNone);
  EXPECT_EQ(worker_.RequestThumbnail(kFoundVolumeIndex, jpg), nullptr);
  EXPECT_EQ(worker_.WaitingCount(), 0u);  // nothing is queued once stopped
}

}  // namespace
}  // namespace trovium::app
