// Builds expression bytecode for tests and tools:
//   BytecodeWriter w; w.PushInt(5).PushVar(1000, {2, 3}).Op(EXPR_OP_ADD);
//   Expr_EvalInt(w.Data(), w.Size());
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "script/eval.h"

struct BytecodeWriter {
  std::vector<uint8_t> bytes;

  // One record with an explicit operand (also for malformed records).
  BytecodeWriter& Record(uint8_t opcode, const void* operand, uint16_t length);
  // A record header that claims length bytes, without writing them.
  BytecodeWriter& Header(uint8_t opcode, uint16_t length);

  // The smallest of B, W, I and L that holds the value.
  BytecodeWriter& PushInt(int64_t value);
  BytecodeWriter& Int8(int8_t value);
  BytecodeWriter& Int16(int16_t value);
  BytecodeWriter& Int32(int32_t value);
  BytecodeWriter& Int64(int64_t value);
  BytecodeWriter& Double(double value);
  // A string literal: text is written as it stands between two quote bytes
  // (escapes are the caller's, e.g. "a\\\\b" for a\\b).
  BytecodeWriter& Str(std::string_view text, char quote = '"');

  BytecodeWriter& Var(uint16_t id, uint8_t prefix = 0);        // H
  BytecodeWriter& Ref(uint16_t id) { return Var(id, EXPR_PREFIX_REF); }
  BytecodeWriter& IndexBegin(uint16_t id, uint8_t prefix = 0);  // V
  BytecodeWriter& IndexEnd();                                   // )
  BytecodeWriter& Target(uint16_t id, uint8_t prefix = 0);     // v
  // V id, each index pushed as an integer, ).
  BytecodeWriter& PushVar(uint16_t id, std::initializer_list<int64_t> indexes, uint8_t prefix = 0);
  BytecodeWriter& Op(uint8_t opcode);

  const uint8_t* Data() const { return bytes.data(); }
  uint32_t Size() const { return (uint32_t)bytes.size(); }
};
