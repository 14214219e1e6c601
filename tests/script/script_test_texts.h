// Error texts the script tests install, so reports can be compared as text.
#pragma once

inline const char SCRIPT_TEST_ERRORS[] = R"(
.error 105000 "DATA[%s]"
.error 104060 "MISSING[%s]"
.error 901030 "INDEX"
.error 901020 "SCREEN"
.error 901000 "TITLE"
.error 900050 "UNKNOWN"
.error 100010 "MEMORY"
.error 101000 "RANGE %s %s %lld %lld %lld"
.error 101010 "BELOW %s %s %lld %lld"
.error 101020 "COLOR1 %s %s %lld"
.error 101030 "COLOR2 %s %s %lld"
.error 101210 "ABOVE %s %s %lld %d"
.error 101220 "NEG %s %s %lld"
)";
