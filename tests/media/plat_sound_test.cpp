// The sound device layer on its clocked backends: format checks, Lock/Unlock,
// cursors on the settable clock, and what the mixer writes (capture).
#include "platform/sound/plat_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/time/plat_time.h"

namespace {

// Drives the sound device layer against the capture backend on a clock set by hand, so the cursors
// and the mixed samples can be compared with exact figures. Sound goes one way through the tests:
// a buffer is created, filled through lock and unlock, played, the clock is advanced, and the
// captured 16-bit stereo output is read back. The fixture opens a fresh device at 48000 Hz for
// each test and closes it afterwards. The clock, the backend, the faults and the clocked rate
// belong to the whole process, so they are put back after each test.
constexpr int32_t kBufferLost = int32_t(0x88780096u);

// The derived fields come from the arguments unchecked, so the same helper also builds formats
// that must be refused. Two channels of 16 bits at 44100 Hz give a block of 4 bytes and 176400
// bytes a second.
SndWaveFormat Pcm(int channels, int rate, int bits) {
  SndWaveFormat f{};
  f.formatTag = 1;
  f.channels = uint16_t(channels);
  f.samplesPerSec = uint32_t(rate);
  f.blockAlign = uint16_t(channels * bits / 8);
  f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
  f.bitsPerSample = uint16_t(bits);
  return f;
}

class PlatSoundTest : public ::testing::Test {
 protected:
  // The rate and the backend are chosen before the device is created. A failed creation here keeps
  // the test body from running.
  void SetUp() override {
    Plat_ClockSetManual(true);
    Plat_ClockSet(1000);
    Plat_SndClearFaults();
    Plat_SndSetClockedRate(48000);
    Plat_SndUseBackend(Plat_SndCaptureBackend());
    ASSERT_EQ(Plat_SndCreate(&dev, nullptr), SND_OK);
  }
  void TearDown() override {
    Plat_SndRelease(dev);
    Plat_SndUseBackend(nullptr);
    Plat_SndClearFaults();
    Plat_SndSetClockedRate(48000);
    Plat_ClockSetManual(false);
  }
  // Reports a failure without stopping, since ASSERT cannot be used in a function that returns a
  // value; the caller then gets null. The caller owns the buffer and releases it.
  SndBuffer* Make(const SndWaveFormat& f, uint32_t bytes) {
    SndBufferDesc d{20, 0x180E8, bytes, &f};
    SndBuffer* b = nullptr;
    EXPECT_EQ(Plat_SndCreateBuffer(dev, &d, &b), SND_OK);
    return b;
  }
  // Copies into the first span only. That is enough because a lock from offset 0 of at most the
  // buffer's size does not wrap. A failed ASSERT leaves this helper, not the test that called it.
  void Fill(SndBuffer* b, const void* src, uint32_t n) {
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(Plat_SndBufLock(b, 0, n, &p1, &n1, &p2, &n2), SND_OK);
    memcpy(p1, src, n1);
    ASSERT_EQ(Plat_SndBufUnlock(b, p1, n1, p2, n2), SND_OK);
  }
  SndDevice* dev = nullptr;
};

TEST_F(PlatSoundTest, BufferCreationChecksTheFormat) {
  struct Case {
    const char* what;
    SndWaveFormat f;
    uint32_t size, bytes;
    int32_t want;
  } cases[] = {
      {"16-bit stereo", Pcm(2, 44100, 16), 20, 176400, SND_OK},
      {"8-bit mono", Pcm(1, 8000, 8), 36, 8000, SND_OK},
      {"three channels", Pcm(3, 44100, 16), 20, 1000, SNDERR_BADFORMAT},
      {"24-bit", Pcm(2, 44100, 24), 20, 1000, SNDERR_BADFORMAT},
      {"rate 99", Pcm(1, 99, 16), 20, 1000, SNDERR_BADFORMAT},
      {"rate 200001", Pcm(1, 200001, 16), 20, 1000, SNDERR_BADFORMAT},
      {"descriptor size 24", Pcm(1, 8000, 8), 24, 1000, SNDERR_INVALIDARG},
      {"3 bytes", Pcm(1, 8000, 8), 20, 3, SNDERR_INVALIDARG},
      {"2^28 bytes", Pcm(1, 8000, 8), 20, 0x10000000u, SNDERR_INVALIDARG},
  };
  for (auto& c : cases) {
    SndBufferDesc d{c.size, 0x180E8, c.bytes, &c.f};
    SndBuffer* b = nullptr;
    EXPECT_EQ(Plat_SndCreateBuffer(dev, &d, &b), c.want) << c.what;
    EXPECT_EQ(b != nullptr, c.want == SND_OK) << c.what;
    // Refused cases arrive here with a null buffer, so the release has to accept null.
    Plat_SndBufRelease(b);
  }
  SndWaveFormat bad = Pcm(2, 8000, 16);
  // Two channels of 16 bits need 4 bytes a frame, so 2 contradicts the other fields.
  bad.blockAlign = 2;
  SndBufferDesc d{20, 0, 1000, &bad};
  SndBuffer* b = nullptr;
  EXPECT_EQ(Plat_SndCreateBuffer(dev, &d, &b), SNDERR_BADFORMAT);
  // The descriptor points at this same variable. Rebuilding it restores the block size, which
  // leaves the format tag as the only wrong field.
  bad = Pcm(2, 8000, 16);
  bad.formatTag = 2;
  EXPECT_EQ(Plat_SndCreateBuffer(dev, &d, &b), SNDERR_BADFORMAT);
}

TEST_F(PlatSoundTest, DeviceIsOnePerProcessAndRefusesAggregation) {
  SndDevice* second = nullptr;
  EXPECT_EQ(Plat_SndCreate(&second, nullptr), SNDERR_ALLOCATED);
  int outer = 0;
  // The device is still held here, so this also pins the order of the checks: aggregation is
  // refused before the one-device rule is applied.
  EXPECT_EQ(Plat_SndCreate(&second, &outer), SNDERR_NOAGGREGATION);
  EXPECT_EQ(second, nullptr);
  PlatWindow* none = nullptr;
  EXPECT_EQ(Plat_SndSetCooperativeLevel(dev, none, SND_COOP_PRIORITY), SNDERR_INVALIDARG);
  // The address of a local int stands in for a window, which works only while the call does not
  // look inside it.
  PlatWindow* w = reinterpret_cast<PlatWindow*>(&outer);
  EXPECT_EQ(Plat_SndSetCooperativeLevel(dev, w, SND_COOP_PRIORITY), SND_OK);
  Plat_SndSetFaults({0, SNDERR_FAIL, 0, 0, 0, 0, 0});
  EXPECT_EQ(Plat_SndSetCooperativeLevel(dev, w, SND_COOP_PRIORITY), SNDERR_FAIL);
}

TEST_F(PlatSoundTest, ForcedFailuresReturnTheirCodes) {
  // The fixture's device must go first, or creation would meet the one-device rule. Clearing the
  // pointer keeps TearDown from releasing it twice if the test stops early.
  Plat_SndRelease(dev);
  dev = nullptr;
  for (int32_t code : {SNDERR_ALLOCATED, SNDERR_NODRIVER, SNDERR_OUTOFMEMORY, SNDERR_INVALIDARG}) {
    Plat_SndSetFaults({code, 0, 0, 0, 0, 0, 0});
    SndDevice* d = nullptr;
    EXPECT_EQ(Plat_SndCreate(&d, nullptr), code);
    EXPECT_EQ(d, nullptr);
  }
  Plat_SndClearFaults();
  ASSERT_EQ(Plat_SndCreate(&dev, nullptr), SND_OK);
  SndWaveFormat f = Pcm(1, 8000, 8);
  SndBuffer* b = Make(f, 8000);
  // Set only after the buffer exists, because the third entry makes buffer creation fail. The
  // fourth is the lock's result, and the next two cover the position query and play.
  Plat_SndSetFaults({0, 0, SNDERR_OUTOFMEMORY, kBufferLost, SNDERR_FAIL, SNDERR_FAIL, 0});
  SndBufferDesc d{20, 0, 8000, &f};
  SndBuffer* other = nullptr;
  EXPECT_EQ(Plat_SndCreateBuffer(dev, &d, &other), SNDERR_OUTOFMEMORY);
  void *p1, *p2;
  uint32_t n1, n2, play, write;
  EXPECT_EQ(Plat_SndBufLock(b, 0, 10, &p1, &n1, &p2, &n2), kBufferLost);
  EXPECT_EQ(Plat_SndBufGetPosition(b, &play, &write), SNDERR_FAIL);
  EXPECT_EQ(Plat_SndBufPlay(b, SND_PLAY_LOOPING), SNDERR_FAIL);
  Plat_SndClearFaults();
  Plat_SndBufRelease(b);
}

TEST_F(PlatSoundTest, LockShowsCurrentContentsAndWraps) {
  SndBuffer* b = Make(Pcm(1, 8000, 8), 100);
  uint8_t ramp[100];
  for (int i = 0; i < 100; i++) ramp[i] = uint8_t(i);
  Fill(b, ramp, 100);
  void *p1, *p2;
  uint32_t n1, n2;
  // 20 bytes from offset 90 of 100 split into 10 up to the end and 10 from the start, so the
  // second span ends at byte 9.
  ASSERT_EQ(Plat_SndBufLock(b, 90, 20, &p1, &n1, &p2, &n2), SND_OK);
  ASSERT_EQ(n1, 10u);
  ASSERT_EQ(n2, 10u);
  EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 90);
  EXPECT_EQ(static_cast<uint8_t*>(p2)[9], 9);
  // A second lock before the unlock is refused; the buffer stays consistent.
  void *q1, *q2;
  uint32_t m1, m2;
  EXPECT_EQ(Plat_SndBufLock(b, 0, 4, &q1, &m1, &q2, &m2), SNDERR_INVALIDCALL);
  memset(p2, 0xEE, n2);
  ASSERT_EQ(Plat_SndBufUnlock(b, p1, n1, p2, n2), SND_OK);
  ASSERT_EQ(Plat_SndBufLock(b, 0, 100, &p1, &n1, &p2, &n2), SND_OK);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p1)[9], 0xEE);
  EXPECT_EQ(static_cast<uint8_t*>(p1)[10], 10);
  // More bytes than the 100 locked are refused, and the lock stays held: the correct unlock after
  // it still succeeds.
  EXPECT_EQ(Plat_SndBufUnlock(b, p1, 200, nullptr, 0), SNDERR_INVALIDARG);
  EXPECT_EQ(Plat_SndBufUnlock(b, p1, n1, nullptr, 0), SND_OK);
  EXPECT_EQ(Plat_SndBufUnlock(b, p1, n1, nullptr, 0), SNDERR_INVALIDCALL);
  // The last pair wraps to 0 when added in 32 bits, so checking the sum alone would not catch it.
  struct Bad {
    uint32_t off, len;
  } bad[] = {{100, 1}, {0, 0}, {0, 101}, {0xFFFFFFFFu, 1}};
  for (auto& c : bad)
    EXPECT_EQ(Plat_SndBufLock(b, c.off, c.len, &p1, &n1, &p2, &n2), SNDERR_INVALIDARG) << c.off;
  Plat_SndBufRelease(b);
}

TEST_F(PlatSoundTest, CursorsFollowTheClockAndTheFrequency) {
  // 44100 frames of 4 bytes, exactly one second at the buffer's own rate.
  SndBuffer* b = Make(Pcm(2, 44100, 16), 176400);
  uint32_t play, write;
  ASSERT_EQ(Plat_SndBufGetPosition(b, &play, &write), SND_OK);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);
  Plat_ClockAdvance(100);   // stopped: nothing moves
  ASSERT_EQ(Plat_SndBufGetPosition(b, &play, &write), SND_OK);
  EXPECT_EQ(play, 0u);
  ASSERT_EQ(Plat_SndBufPlay(b, SND_PLAY_LOOPING), SND_OK);
  Plat_ClockAdvance(100);
  ASSERT_EQ(Plat_SndBufGetPosition(b, &play, &write), SND_OK);
  EXPECT_EQ(play, 4410u * 4);
  // Nothing ahead of the play cursor is committed: a half the cursor has not
  // finished reading is never reported as free to refill.
  EXPECT_EQ(write, play);
  EXPECT_EQ(play % 4, 0u);
  ASSERT_EQ(Plat_SndBufSetFrequency(b, 88200), SND_OK);
  Plat_ClockAdvance(100);
  ASSERT_EQ(Plat_SndBufGetPosition(b, &play, &write), SND_OK);
  // The new rate counts only from the moment it is set: 4410 frames from the first 100 ms plus
  // 8820 from the second, 52920 bytes.
  EXPECT_EQ(play, (4410u + 8820) * 4);
  // One second more wraps around the buffer.
  Plat_ClockAdvance(500);
  ASSERT_EQ(Plat_SndBufGetPosition(b, &play, &write), SND_OK);
  // 500 ms at 88200 Hz read 44100 frames, the whole buffer, so the cursor lands where it was.
  EXPECT_EQ(play, (4410u + 8820 + 44100 - 44100) * 4);
  ASSERT_EQ(Plat_SndBufStop(b), SND_OK);
  Plat_ClockAdvance(300);
  uint32_t again, w2;
  ASSERT_EQ(Plat_SndBufGetPosition(b, &again, &w2), SND_OK);
  EXPECT_EQ(again, play);
  EXPECT_EQ(Plat_SndBufSetFrequency(b, 99), SNDERR_INVALIDARG);
  // Zero puts back the rate of the buffer's format, undoing the 88200 set above.
  EXPECT_EQ(Plat_SndBufSetFrequency(b, 0), SND_OK);
  uint32_t hz = 0;
  Plat_SndBufGetFrequency(b, &hz);
  EXPECT_EQ(hz, 44100u);
  Plat_SndBufRelease(b);
}

TEST_F(PlatSoundTest, MixerAppliesVolumePanAndConvertsEightBit) {
  // 8-bit mono at the device rate: every output frame is one buffer frame.
  SndBuffer* b = Make(Pcm(1, 48000, 8), 4800);
  std::vector<uint8_t> pcm(4800, 128 + 64);   // (192 - 128) << 8 = 16384
  Fill(b, pcm.data(), 4800);
  // Volume and pan are in hundredths of a decibel, and pan only lowers the opposite side: 2000
  // takes 20 dB off the left, 16384 to 1638.4. A volume of -602 about halves both sides.
  struct Case {
    int32_t volume, pan;
    double left, right;   // expected amplitude
  } cases[] = {
      {0, 0, 16384, 16384},
      {-602, 0, 16384 * std::pow(10.0, -602 / 2000.0), 16384 * std::pow(10.0, -602 / 2000.0)},
      {-10000, 0, 0, 0},
      {0, -10000, 16384, 0},
      {0, 10000, 0, 16384},
      {0, 2000, 1638.4, 16384},
  };
  ASSERT_EQ(Plat_SndBufPlay(b, SND_PLAY_LOOPING), SND_OK);
  for (auto& c : cases) {
    ASSERT_EQ(Plat_SndBufSetVolume(b, c.volume), SND_OK);
    ASSERT_EQ(Plat_SndBufSetPan(b, c.pan), SND_OK);
    // Cleared after the new settings, so the 10 ms that follow, 480 stereo frames or 960 samples,
    // hold nothing mixed under the previous case.
    Plat_SndClearCaptured();
    Plat_ClockAdvance(10);
    std::vector<int16_t> out = Plat_SndCaptured();
    ASSERT_EQ(out.size(), 960u);
    EXPECT_NEAR(out[0], c.left, 1.0) << c.volume << " " << c.pan;
    EXPECT_NEAR(out[1], c.right, 1.0) << c.volume << " " << c.pan;
  }
  EXPECT_EQ(Plat_SndBufSetVolume(b, 1), SNDERR_INVALIDARG);
  EXPECT_EQ(Plat_SndBufSetVolume(b, -10001), SNDERR_INVALIDARG);
  EXPECT_EQ(Plat_SndBufSetPan(b, 10001), SNDERR_INVALIDARG);
  Plat_SndBufRelease(b);
}

TEST_F(PlatSoundTest, MixerIsSampleExactAtTheDeviceRateAndSumsBuffers) {
  SndBuffer* a = Make(Pcm(2, 48000, 16), 480 * 4);
  SndBuffer* c = Make(Pcm(1, 48000, 16), 480 * 2);
  std::vector<int16_t> sa(960), sc(480);
  for (int i = 0; i < 480; i++) {
    // The right channel mirrors the left, so swapped channels would show.
    sa[i * 2] = int16_t(i * 50);
    sa[i * 2 + 1] = int16_t(-i * 50);
    sc[i] = 30000;
  }
  Fill(a, sa.data(), 480 * 4);
  Fill(c, sc.data(), 480 * 2);
  ASSERT_EQ(Plat_SndBufPlay(a, SND_PLAY_LOOPING), SND_OK);
  Plat_ClockAdvance(15);   // 720 frames: one loop and a half
  std::vector<int16_t> out = Plat_SndCaptured();
  ASSERT_EQ(out.size(), 720u * 2);
  for (int i = 0; i < 720; i++) {
    ASSERT_EQ(out[i * 2], int16_t((i % 480) * 50)) << i;
    ASSERT_EQ(out[i * 2 + 1], int16_t(-(i % 480) * 50)) << i;
  }
  // The first buffer stands at frame 240 of its second pass (720 - 480) when this one joins.
  ASSERT_EQ(Plat_SndBufPlay(c, SND_PLAY_LOOPING), SND_OK);
  Plat_SndClearCaptured();
  Plat_ClockAdvance(1);
  out = Plat_SndCaptured();
  ASSERT_EQ(out.size(), 96u);
  EXPECT_EQ(out[0], 32767);                    // 240*50 + 30000 clips
  EXPECT_EQ(out[1], int16_t(-240 * 50 + 30000));
  // Releasing a playing buffer takes it out of the mix.
  Plat_SndBufRelease(c);
  Plat_SndClearCaptured();
  Plat_ClockAdvance(1);
  out = Plat_SndCaptured();
  // 720 + 48 frames have been played, and 768 - 480 is frame 288, now heard alone.
  EXPECT_EQ(out[0], int16_t(288 * 50));
  Plat_SndBufRelease(a);
}

TEST_F(PlatSoundTest, HalfFrequencyInterpolatesBetweenFrames) {
  SndBuffer* b = Make(Pcm(1, 48000, 16), 8);
  int16_t s[4] = {0, 1000, 2000, 3000};
  Fill(b, s, 8);
  ASSERT_EQ(Plat_SndBufSetFrequency(b, 24000), SND_OK);
  ASSERT_EQ(Plat_SndBufPlay(b, SND_PLAY_LOOPING), SND_OK);
  Plat_ClockAdvance(1);
  std::vector<int16_t> out = Plat_SndCaptured();
  ASSERT_GE(out.size(), 16u);
  // Each output frame moves half a buffer frame, so odd entries are midpoints. The last lies
  // between 3000 and the 0 at the loop's start, which shows that interpolation runs across the
  // wrap.
  int16_t want[8] = {0, 500, 1000, 1500, 2000, 2500, 3000, 1500};
  for (int i = 0; i < 8; i++) EXPECT_EQ(out[i * 2], want[i]) << i;
  Plat_SndBufRelease(b);
}

}  // namespace
