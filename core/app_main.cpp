/*
 * Looks up one embedded resource, reports on stderr and returns 0 either way.
 */
#include <cstdio>

#include "core/app.h"
#include "platform/plat_exeres.h"

int App_Main(int, char**) {
  const void* data;
  uint32_t size;
  if (!Plat_FindResource("ZT_RES", 201, &data, &size)) fprintf(stderr, "FS\n");
  fprintf(stderr, "engine: start-up is not built yet\n");
  return 0;
}
