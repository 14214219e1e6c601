// The pack reader's short path: the inflate with its own check-value sum
// against the one-shot decompress, a lookup's path check standing for the
// one read after it, and entry headers taken from the index only while the
// pack is the file they were read from.
#include <zlib.h>

#include <chrono>
#include <thread>

#include "resources/pack_index.h"
#include "tests/resources/pack_test_fixture.h"

namespace {

using PackReadPathTest = PackFolderTest;

TEST(PackAdler32, MatchesZlibAcrossBlockAndReductionBoundaries) {
  // Lengths around the 16-byte step and the reduction run (5552), on bytes
  // that make the sums largest (all 0xff), noise and zeros, from several
  // running values.
  const size_t lengths[] = {0, 1, 15, 16, 17, 31, 5535, 5551, 5552, 5553, 5568, 11104, 11105, 100003, 1 << 20};
  const uint32_t starts[] = {1, 0, 0xfff0fff0u, 0x12345678u % 65521};
  for (int fill = 0; fill < 3; fill++) {
    for (size_t n : lengths) {
      // One byte more than is summed: zlib takes a null buffer as a request
      // for the starting value.
      Bytes b = fill == 0 ? Bytes(n + 1, 0xff) : fill == 1 ? SampleBytes(n + 1, uint32_t(n) + 7) : Bytes(n + 1, 0);
      for (uint32_t start : starts) {
        // A start value zlib accepts: each half below the modulus.
        const uint32_t s = (start >> 16) % 65521 << 16 | (start & 0xffff) % 65521;
        EXPECT_EQ(Pack_Adler32(s, b.data(), n), uint32_t(adler32(s, b.data(), uInt(n))))
            << "fill " << fill << " length " << n << " start " << s;
      }
    }
  }
}

Bytes Zlib(const Bytes& raw, int level = 6) {
  uLongf n = compressBound(raw.size());
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), raw.size(), level), Z_OK);
  out.resize(n);
  return out;
}

TEST_F(PackReadPathTest, InflateAnswersAsTheOneShotDecompress) {
  const Bytes text = SampleBytes(70000, 3, 0);
  const Bytes noise = SampleBytes(9000, 4);
  const Bytes zText = Zlib(text), zNoise = Zlib(noise, 0);
  struct Case {
    const char* what;
    Bytes stream;
    uint32_t size;
  };
  auto with = [](Bytes b, size_t at, uint8_t x) {
    b[at] ^= x;
    return b;
  };
  Bytes dict;
  {
    // A stream that asks for a preset dictionary.
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    ASSERT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>("abcdef"), 6), Z_OK);
    dict.resize(deflateBound(&z, text.size()));
    z.next_in = const_cast<Bytef*>(text.data());
    z.avail_in = uInt(text.size());
    z.next_out = dict.data();
    z.avail_out = uInt(dict.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    dict.resize(z.total_out);
    deflateEnd(&z);
  }
  Bytes trailing = zText;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  const Case cases[] = {
      {"intact", zText, uint32_t(text.size())},
      {"stored blocks", zNoise, uint32_t(noise.size())},
      {"bytes after the stream", trailing, uint32_t(text.size())},
      {"size one short", zText, uint32_t(text.size() - 1)},
      {"size much shorter", zText, 100},
      {"size one long", zText, uint32_t(text.size() + 1)},
      {"input cut", Bytes(zText.begin(), zText.begin() + zText.size() / 2), uint32_t(text.size())},
      {"input cut inside the check value", Bytes(zText.begin(), zText.end() - 2), uint32_t(text.size())},
      {"check value wrong", with(zText, zText.size() - 1, 0x01), uint32_t(text.size())},
      {"check value of stored blocks wrong", with(zNoise, zNoise.size() - 3, 0x80), uint32_t(noise.size())},
      {"header wrong", with(zText, 0, 0x10), uint32_t(text.size())},
      {"stream body damaged", with(zText, zText.size() / 3, 0x55), uint32_t(text.size())},
      {"preset dictionary", dict, uint32_t(text.size())},
      {"empty input", Bytes{}, 10},
      {"not zlib at all", SampleBytes(500, 9), 1000},
      {"empty output", Zlib(Bytes{}), 0},
      {"empty output, stream has bytes", zText, 0},
  };
  // Run twice, so each case also meets a kept state that an earlier case
  // (of either outcome) left.
  for (int pass = 0; pass < 2; pass++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes want(c.size + 1, 0xee), got(c.size + 1, 0xee);
      const int expected = Codec_InflateExact(want.data(), c.size, c.stream.data(), uint32_t(c.stream.size()));
      const int result = Pack_Inflate(got.data(), c.size, c.stream.data(), uint32_t(c.stream.size()));
      EXPECT_EQ(result, expected);
      if (expected == 0) {
        EXPECT_EQ(got, want);
      }
    }
  }
  // The intact cases must have inflated at all, or the comparison says little.
  Bytes out(text.size());
  EXPECT_EQ(Pack_Inflate(out.data(), uint32_t(out.size()), zText.data(), uint32_t(zText.size())), 0);
  EXPECT_EQ(out, text);

  // Without the library bound the answer is the unbound one.
  Codec_UnloadStartupLibraries();
  EXPECT_EQ(Pack_Inflate(out.data(), uint32_t(out.size()), zText.data(), uint32_t(zText.size())), CODEC_UNBOUND);
}

PackLayout WriteTwo(PackFolderTest* t, const std::string& path, uint32_t seed) {
  return t->WritePack(path, {PackEntry("a.dat", SampleBytes(3000, seed)),
                             PackEntry("b.txt", SampleBytes(5000, seed + 1000, 0), PACK_WRITE_ZLIB)});
}

Bytes Want(const char* name, uint32_t seed) {
  return name[0] == 'a' ? SampleBytes(3000, seed) : SampleBytes(5000, seed + 1000, 0);
}

TEST_F(PackReadPathTest, ALookupsCheckStandsForTheOneReadAfterIt) {
  // The pack is removed between steps. A read right after its lookup uses
  // the file that lookup found; a second read of the same record, and a
  // read after another lookup found the pack gone, look at the path again.
  struct Case {
    const char* what;
    bool lookAgain;   // another lookup of the same name after the removal
    bool readTwice;   // the record was read once before the removal
    int read;         // the read after the removal
  };
  const Case cases[] = {
      {"read right after its lookup", false, false, 0},
      {"second read of the record", false, true, -3},
      {"another lookup saw the pack gone", true, false, -3},
  };
  for (const Case& c : cases) {
    for (const char* name : {"a.dat", "b.txt"}) {
      SCOPED_TRACE(std::string(c.what) + " " + name);
      ClearFolder();
      Pack_ResetIndex();
      Pack_ClearLastReport();
      WriteTwo(this, "data.zpf", 1);
      ASSERT_EQ(Pack_BuildIndex(), 0);
      ResFileRecord rec;
      ASSERT_EQ(Find(name, &rec), 2);
      if (c.readTwice) {
        ASSERT_EQ(Pack_ReadEntry(&rec, name), 0);
        EXPECT_EQ(Bytes(rec.data, rec.data + rec.size), Want(name, 1));
        Mem_Free(rec.data);
        rec.data = nullptr;
      }
      ASSERT_EQ(remove("data.zpf"), 0);
      if (c.lookAgain) {
        ResFileRecord other;
        EXPECT_EQ(Find(name, &other), -2);
      }
      const int r = Pack_ReadEntry(&rec, name);
      EXPECT_EQ(r, c.read);
      if (r == 0) {
        EXPECT_EQ(Bytes(rec.data, rec.data + rec.size), Want(name, 1));
      } else {
        EXPECT_EQ(Pack_LastReport().code, 901040u);
      }
      Mem_Free(rec.data);
    }
  }
}

TEST_F(PackReadPathTest, IndexedHeadersGiveWayToAPackChangedAfterTheIndex) {
  // Packs old enough that the index's headers are used for them; then the
  // file changes so that those headers would be wrong (other hashes of the
  // same layout). Each read must follow the file as it is now.
  struct Case {
    const char* what;
    void (*change)(PackFolderTest* t);
    uint32_t seed;  // whose bytes the reads give
  };
  const Case cases[] = {
      {"unchanged", [](PackFolderTest*) {}, 1},
      {"written over in place", [](PackFolderTest* t) { WriteTwo(t, "data.zpf", 2); }, 2},
      {"replaced by rename",
       [](PackFolderTest* t) {
         WriteTwo(t, "next.zpf", 4);
         ASSERT_EQ(rename("next.zpf", "data.zpf"), 0);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFolder();
    Pack_ResetIndex();
    Pack_ClearLastReport();
    WriteTwo(this, "data.zpf", 1);
    // Older than a file system's timestamp step by far.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(Pack_BuildIndex(), 0);
    for (const char* name : {"a.dat", "b.txt"}) {
      Bytes b;
      ASSERT_EQ(Read(name, &b), 0) << name;
      EXPECT_EQ(b, Want(name, 1)) << name;
    }
    c.change(this);
    for (int round = 0; round < 2; round++) {
      for (const char* name : {"a.dat", "b.txt"}) {
        Bytes b;
        EXPECT_EQ(Read(name, &b), 0) << name << " round " << round;
        EXPECT_EQ(b, Want(name, c.seed)) << name << " round " << round;
      }
    }
    EXPECT_EQ(Pack_LastReport().code, 0u);
  }
}

}  // namespace
