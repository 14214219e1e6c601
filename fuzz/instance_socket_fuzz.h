// The steps of an instance_socket_fuzz input, shared with the seed writer.
// Each step is one byte (taken modulo INST_STEPS), then its operands: c picks
// one of the round's connections (modulo their number), n is a length
// (modulo 32).
#pragma once
#include <cstdint>

enum : uint8_t {
  INST_OPEN = 0,       // connect as a second start does
  INST_REQUEST = 1,    // c n: send the next n bytes of the request
  INST_BYTES = 2,      // c n <n bytes>: send these bytes
  INST_CLOSE = 3,      // c: close the connection
  INST_SHUT = 4,       // c: shut its writing side
  INST_POLL = 5,       // poll once, as the message pump does
  INST_ACTIVATE = 6,   // a whole second start (connect, request, close)
  INST_ROUND = 7,      // poll until nothing more, check, listen anew
  INST_STEPS = 8,
};
