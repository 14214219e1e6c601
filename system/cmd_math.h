// Command 60 (math functions, random integers, CRC-32 and the text
// calculator), the engine's MT19937 generator, and command 61 (the motion
// formula).
#pragma once
#include <cstdint>

int Cmd_Math();
int Cmd_Motion();

// MT19937 (the published reference's init_genrand and genrand_int32).
void Rand_Seed(uint32_t seed);
uint32_t Rand_Next();
// A random integer from min(x, y) to max(x, y), both included.
int64_t Rand_Range(int64_t x, int64_t y);

// The integer calculator over a text: sums, products (* / %), parentheses
// and decimal numbers, 64-bit wrapping. It never fails: a byte that fits no
// rule ends the expression there. Texts longer than 1023 bytes are read up
// to their 1023rd byte.
constexpr int CALC_TEXT_SIZE = 1024;
int64_t Expr_TextCalc(const char* text);

// The motion formula over the integer array a and the float array b (read
// with readA/readB, missing elements 0) into out[4].
struct MotionInput {
  int64_t (*readA)(void* ctx, int64_t k);
  double (*readB)(void* ctx, int64_t k);
  void* ctx;
};
void Sys_MotionCompute(const MotionInput& in, double out[4]);
extern double g_motionResult[4];
