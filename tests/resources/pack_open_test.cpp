// Packs held open for the run: what the pack's file on disk does after the
// index was built decides what lookups and reads see, exactly as if each
// use opened the pack by its path; descriptors are neither leaked nor
// shared across a replacement; many threads read through one descriptor.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "resources/pack_index.h"
#include "tests/resources/pack_test_fixture.h"

namespace {

using PackOpenTest = PackFolderTest;

// Two entries, one stored and one zlib, whose bytes depend on `seed` but
// whose layout does not: a pack written with another seed can replace this
// one under the same index.
PackLayout WriteTwoEntries(PackFolderTest* t, const std::string& path, uint32_t seed) {
  return t->WritePack(path, {PackEntry("a.dat", SampleBytes(3000, seed)),
                             PackEntry("b.txt", SampleBytes(5000, seed + 1000, 0), PACK_WRITE_ZLIB)});
}

Bytes Expected(const char* name, uint32_t seed) {
  return name[0] == 'a' ? SampleBytes(3000, seed) : SampleBytes(5000, seed + 1000, 0);
}

// Descriptors of this process open on `path` (resolved, as /proc shows them).
int OpenDescriptorsOn(const std::string& path) {
  std::error_code ec;
  const std::string target = std::filesystem::canonical(path, ec).string();
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    std::string link = std::filesystem::read_symlink(e.path(), lec).string();
    if (!lec && (link == target || link == target + " (deleted)")) n++;
  }
  return n;
}

TEST_F(PackOpenTest, LookupsAndReadsFollowWhatThePathNamesNow) {
  struct Case {
    const char* what;
    void (*change)(PackFolderTest* t);
    int found;           // Find after the change
    uint32_t readSeed;   // 0: the read of a record taken before fails with 901040
  };
  const Case cases[] = {
      {"unchanged", [](PackFolderTest*) {}, 2, 1},
      {"written over in place", [](PackFolderTest* t) { WriteTwoEntries(t, "data.zpf", 2); }, 2, 2},
      {"replaced by rename",
       [](PackFolderTest* t) {
         WriteTwoEntries(t, "next.zpf", 3);
         ASSERT_EQ(rename("next.zpf", "data.zpf"), 0);
       },
       2, 3},
      {"removed and written again",
       [](PackFolderTest* t) {
         ASSERT_EQ(remove("data.zpf"), 0);
         WriteTwoEntries(t, "data.zpf", 4);
       },
       2, 4},
      {"moved away", [](PackFolderTest*) { ASSERT_EQ(rename("data.zpf", "moved.zpf"), 0); }, -2, 0},
      {"replaced by a link to another file",
       [](PackFolderTest* t) {
         WriteTwoEntries(t, "other.zpf", 5);
         ASSERT_EQ(remove("data.zpf"), 0);
         ASSERT_EQ(symlink("other.zpf", "data.zpf"), 0);
       },
       2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFolder();
    Pack_ResetIndex();
    Pack_ClearLastReport();
    WriteTwoEntries(this, "data.zpf", 1);
    ASSERT_EQ(Pack_BuildIndex(), 0);
    for (const char* name : {"a.dat", "b.txt"}) {
      Bytes b;
      ASSERT_EQ(Read(name, &b), 0) << name;
      EXPECT_EQ(b, Expected(name, 1)) << name;
    }
    // Records taken before the change are read after it.
    ResFileRecord before[2];
    ASSERT_EQ(Find("a.dat", &before[0]), 2);
    ASSERT_EQ(Find("b.txt", &before[1]), 2);
    c.change(this);
    for (int k = 0; k < 2; k++) {
      const char* name = k ? "b.txt" : "a.dat";
      ResFileRecord rec;
      EXPECT_EQ(Find(name, &rec), c.found) << name;
      Pack_ClearLastReport();
      before[k].data = nullptr;
      const int r = Pack_ReadEntry(&before[k], name);
      if (c.readSeed) {
        EXPECT_EQ(r, 0) << name;
        ASSERT_NE(before[k].data, nullptr);
        EXPECT_EQ(Bytes(before[k].data, before[k].data + before[k].size), Expected(name, c.readSeed)) << name;
      } else {
        EXPECT_EQ(r, -3) << name;
        EXPECT_EQ(Pack_LastReport().code, 901040u) << name;
        EXPECT_STREQ(Pack_LastReport().arg, ".\\data.zpf");
      }
      Mem_Free(before[k].data);
    }
  }
}

TEST_F(PackOpenTest, OneDescriptorPerPackForTheRunClosedWithTheIndex) {
  WriteTwoEntries(this, "data.zpf", 1);
  ASSERT_EQ(Pack_BuildIndex(), 0);
  EXPECT_EQ(OpenDescriptorsOn("data.zpf"), 1);
  for (int i = 0; i < 50; i++) {
    Bytes b;
    ASSERT_EQ(Read(i % 2 ? "a.dat" : "b.txt", &b), 0);
  }
  EXPECT_EQ(OpenDescriptorsOn("data.zpf"), 1);

  // A replaced pack: the old file's descriptor goes once nothing reads
  // through it, the new file's is kept.
  WriteTwoEntries(this, "next.zpf", 2);
  ASSERT_EQ(rename("next.zpf", "data.zpf"), 0);
  Bytes b;
  ASSERT_EQ(Read("a.dat", &b), 0);
  EXPECT_EQ(b, Expected("a.dat", 2));
  EXPECT_EQ(OpenDescriptorsOn("data.zpf"), 1);
  int deleted = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const std::string link = std::filesystem::read_symlink(e.path(), lec).string();
    if (!lec && link.find("data.zpf (deleted)") != std::string::npos) deleted++;
  }
  EXPECT_EQ(deleted, 0);

  // Let go at shutdown; a later use opens the pack again.
  Pack_CloseFiles();
  EXPECT_EQ(OpenDescriptorsOn("data.zpf"), 0);
  ASSERT_EQ(Read("b.txt", &b), 0);
  EXPECT_EQ(b, Expected("b.txt", 2));
  EXPECT_EQ(OpenDescriptorsOn("data.zpf"), 1);
  Pack_ResetIndex();
  EXPECT_EQ(OpenDescriptorsOn("data.zpf"), 0);
}

TEST_F(PackOpenTest, ManyThreadsReadThroughOneDescriptorWhileThePackIsReplaced) {
  // Readers on eight threads; meanwhile the pack is replaced by rename with
  // one of the same layout, back and forth. Every read gives the bytes of
  // one file or the other, never a mix and never a failure.
  WriteTwoEntries(this, "data.zpf", 1);
  ASSERT_EQ(Pack_BuildIndex(), 0);
  const Bytes want[2][2] = {{Expected("a.dat", 1), Expected("b.txt", 1)},
                            {Expected("a.dat", 2), Expected("b.txt", 2)}};
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; t++) {
    readers.emplace_back([&, t] {
      for (int i = 0; !stop || i < 20; i++) {
        const int k = (i + t) % 2;
        Bytes b;
        if (Read(k ? "b.txt" : "a.dat", &b) != 0 || (b != want[0][k] && b != want[1][k])) bad++;
        reads++;
      }
    });
  }
  std::string err;
  Bytes packs[2];
  for (int s = 0; s < 2; s++) {
    PackLayout l{};
    ASSERT_TRUE(PackWriter_Build({PackEntry("a.dat", SampleBytes(3000, s + 1)),
                                  PackEntry("b.txt", SampleBytes(5000, s + 1001, 0), PACK_WRITE_ZLIB)},
                                 PackWriterOptions{}, &packs[s], &l, &err))
        << err;
  }
  for (int round = 0; round < 40; round++) {
    ASSERT_TRUE(PackWriter_WriteFile("next.zpf", packs[round % 2], &err)) << err;
    ASSERT_EQ(rename("next.zpf", "data.zpf"), 0);
    std::this_thread::yield();
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(reads.load(), 8 * 20);
  EXPECT_EQ(Pack_LastReport().code, 0u);
}

}  // namespace
