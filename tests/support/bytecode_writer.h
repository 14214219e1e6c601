// The expression bytecode writer lives with the tools that share it.
#pragma once
#include "tools/lib/bytecode_writer.h"
