// Special folders from the XDG base-directory and user-directory rules.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file/plat_file.h"

static std::string Home() {
  const char* h = getenv("HOME");
  return h ? h : "";
}

std::string Plat_AppDataFolder() {
  const char* x = getenv("XDG_DATA_HOME");
  if (x && x[0] == '/') return x;
  std::string h = Home();
  return h.empty() ? std::string() : h + "/.local/share";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs ("$HOME/..." or an absolute path; the
// last such line wins, as when the file is sourced), else ~/Documents.
std::string Plat_DocumentsFolder() {
  std::string home = Home();
  const char* cfg = getenv("XDG_CONFIG_HOME");
  std::string file = (cfg && cfg[0] == '/') ? std::string(cfg) : home + "/.config";
  file += "/user-dirs.dirs";
  if (FILE* f = fopen(file.c_str(), "r")) {
    char line[1024];
    std::string found;
    while (fgets(line, sizeof line, f)) {
      const char* key = "XDG_DOCUMENTS_DIR=\"";
      const char* p = line + strspn(line, " \t");
      if (strncmp(p, key, strlen(key)) != 0) continue;
      std::string v(p + strlen(key));
      size_t q = v.find('"');
      if (q == std::string::npos) continue;
      v.resize(q);
      if (v == "$HOME" || v.rfind("$HOME/", 0) == 0) {
        if (home.empty()) continue;
        v = home + v.substr(5);
      }
      if (!v.empty() && v[0] == '/') found = v;
    }
    fclose(f);
    if (!found.empty()) return found;
  }
  return home.empty() ? std::string() : home + "/Documents";
}
