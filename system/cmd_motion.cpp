// Command 61: the motion formula over an integer array and a float array.
#include <cmath>

#include "system/cmd_math.h"
#include "script/args.h"
#include "script/var.h"

double g_motionResult[4];

void Sys_MotionCompute(const MotionInput& in, double out[4]) {
  auto A = [&](int k) { return in.readA(in.ctx, k); };
  auto B = [&](int k) { return in.readB(in.ctx, k); };
  if (A(7) != 0) {
    out[0] = B(13) - B(18) * B(16) / 100;
    out[1] = B(14) - B(19) * B(17) / 100;
    out[2] = B(16);
    out[3] = B(17);
    return;
  }
  double P = B(20) / 100, Q = B(21) / 100, S = B(5) + B(30);
  double g1 = std::pow(2.0, (B(27) - B(8) + S) / 100);
  double g2 = std::pow(2.0, (B(27) - B(15) + S) / 100);
  double x = double(A(5)) * 0.5 + B(11) * P + g1 * ((B(6) - B(9)) - P * (B(3) + B(28)));
  double y = double(A(6)) * 0.5 + B(12) * Q + g1 * ((B(7) - B(10)) - Q * (B(4) + B(29)));
  double g = g2;
  if (A(1) != A(2)) {
    x += g1 * B(9);
    y += g1 * B(10);
    if (A(4) == 0) {
      x += g2 * (B(13) * P - B(18));
      y += g2 * (B(14) * Q - B(19));
    } else {
      g = std::pow(2.0, (B(27) - B(24) + S) / 100);
      x += g * ((B(13) + B(22)) * P - B(18) - B(25));
      y += g * ((B(14) + B(23)) * Q - B(19) - B(26));
    }
  }
  x += B(18) * (100 - B(16)) * g / 100;
  y += B(19) * (100 - B(17)) * g / 100;
  out[0] = x;
  out[1] = y;
  out[2] = B(16) * g;
  out[3] = B(17) * g;
}

int Cmd_Motion() {
  if (Vm_FetchArgs(61) != 0) return -1;
  uint8_t na = g_argSlot[0], nb = g_argSlot[1];
  if (!na || !nb) return 0;
  uint32_t ids[2] = {g_argVarId[na], g_argVarId[nb]};
  // A is read from its integer elements and B from its float elements; an
  // array of another type reads as zeros (the store's typed reads), never
  // as reinterpreted memory.
  MotionInput in{[](void* ctx, int64_t k) { return Var_GetInt(static_cast<uint32_t*>(ctx)[0], k); },
                 [](void* ctx, int64_t k) { return Var_GetFloat(static_cast<uint32_t*>(ctx)[1], k); }, ids};
  Sys_MotionCompute(in, g_motionResult);
  const VarRecord* b = Var_Record(ids[1]);
  if (!b) return 0;
  for (int k = 0; k < 4; k++) {
    int64_t e = 31 + k;
    if (e >= b->count) break;   // B31..B34 only where B has them
    if (b->type == VAR_TYPE_INT || b->type == VAR_TYPE_FLOAT) Var_SetDouble(ids[1], e, g_motionResult[k]);
    else Var_Report(VAR_ERR_WRONG_TYPE);
  }
  return 0;
}
