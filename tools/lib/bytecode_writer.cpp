/*
 * Builds expression bytecode by appending records to one growing byte vector, each record being a
 * one-byte opcode, a two-byte operand length and the operand. The typed emitters lay out their
 * operand in a small local buffer and pass it to Record, while operators and the closing index
 * mark need only Header. Methods return the writer itself, so calls chain in the order the records
 * are to stand. The nesting of index records is left to the caller, except in PushVar.
 */
#include "tools/lib/bytecode_writer.h"

#include <cstring>

// The length goes low byte first: 0x0102 is stored as 02 01.
BytecodeWriter& BytecodeWriter::Header(uint8_t opcode, uint16_t length) {
  bytes.push_back(opcode);
  bytes.push_back((uint8_t)(length & 0xff));
  bytes.push_back((uint8_t)(length >> 8));
  return *this;
}

// The operand is copied, so callers can pass a stack buffer. Length 0 adds the header alone.
BytecodeWriter& BytecodeWriter::Record(uint8_t opcode, const void* operand, uint16_t length) {
  Header(opcode, length);
  const uint8_t* p = (const uint8_t*)operand;
  bytes.insert(bytes.end(), p, p + length);
  return *this;
}

// Shifting makes the byte order independent of the host. A negative value arrives sign-extended,
// so cutting it to size keeps its two's complement form: -2 with size 2 gives fe ff.
static void LittleEndian(uint8_t* out, uint64_t v, int size) {
  for (int k = 0; k < size; k++) out[k] = (uint8_t)(v >> (8 * k));
}

BytecodeWriter& BytecodeWriter::Int8(int8_t value) {
  uint8_t b[1];
  LittleEndian(b, (uint64_t)value, 1);
  return Record(EXPR_OP_INT8, b, 1);
}

BytecodeWriter& BytecodeWriter::Int16(int16_t value) {
  uint8_t b[2];
  LittleEndian(b, (uint64_t)value, 2);
  return Record(EXPR_OP_INT16, b, 2);
}

BytecodeWriter& BytecodeWriter::Int32(int32_t value) {
  uint8_t b[4];
  LittleEndian(b, (uint64_t)value, 4);
  return Record(EXPR_OP_INT32, b, 4);
}

BytecodeWriter& BytecodeWriter::Int64(int64_t value) {
  uint8_t b[8];
  LittleEndian(b, (uint64_t)value, 8);
  return Record(EXPR_OP_INT64, b, 8);
}

BytecodeWriter& BytecodeWriter::PushInt(int64_t value) {
  // Ranges are tried from narrowest to widest, so 127 takes one byte, 128 takes two and -32769
  // takes four.
  if (value >= INT8_MIN && value <= INT8_MAX) return Int8((int8_t)value);
  if (value >= INT16_MIN && value <= INT16_MAX) return Int16((int16_t)value);
  if (value >= INT32_MIN && value <= INT32_MAX) return Int32((int32_t)value);
  return Int64(value);
}

BytecodeWriter& BytecodeWriter::Double(double value) {
  uint64_t bits;
  // Copies the bit pattern, not the numeric value: 1.0 ends in the bytes f0 3f.
  memcpy(&bits, &value, 8);
  uint8_t b[8];
  LittleEndian(b, bits, 8);
  return Record(EXPR_OP_DOUBLE, b, 8);
}

BytecodeWriter& BytecodeWriter::Str(std::string_view text, char quote) {
  std::vector<uint8_t> operand;
  // Both quotes count towards the operand length, so abc makes an operand of 5 bytes.
  operand.push_back((uint8_t)quote);
  operand.insert(operand.end(), text.begin(), text.end());
  operand.push_back((uint8_t)quote);
  return Record(EXPR_OP_STRING, operand.data(), (uint16_t)operand.size());
}

static BytecodeWriter& VarRecordOf(BytecodeWriter& w, uint8_t opcode, uint16_t id, uint8_t prefix) {
  // Id 1000 (0x03e8) with prefix 0 becomes 00 e8 03.
  uint8_t b[3] = {prefix, (uint8_t)(id & 0xff), (uint8_t)(id >> 8)};
  return w.Record(opcode, b, 3);
}

BytecodeWriter& BytecodeWriter::Var(uint16_t id, uint8_t prefix) {
  return VarRecordOf(*this, EXPR_OP_VAR, id, prefix);
}
BytecodeWriter& BytecodeWriter::IndexBegin(uint16_t id, uint8_t prefix) {
  return VarRecordOf(*this, EXPR_OP_INDEX_BEGIN, id, prefix);
}
BytecodeWriter& BytecodeWriter::Target(uint16_t id, uint8_t prefix) {
  return VarRecordOf(*this, EXPR_OP_TARGET, id, prefix);
}
BytecodeWriter& BytecodeWriter::IndexEnd() { return Header(EXPR_OP_INDEX_END, 0); }

BytecodeWriter& BytecodeWriter::PushVar(uint16_t id, std::initializer_list<int64_t> indexes,
                                        uint8_t prefix) {
  IndexBegin(id, prefix);
  // With {2, 3} two Int8 records stand between the begin and end records; an empty list leaves the
  // two adjacent.
  for (int64_t i : indexes) PushInt(i);
  return IndexEnd();
}

BytecodeWriter& BytecodeWriter::Op(uint8_t opcode) { return Header(opcode, 0); }
