// Every test process gets a temporary-files folder of its own (TMPDIR), so tests that ctest
// runs at the same time never share the user's temporary folder, its check report or its
// cursors. Child processes inherit it; the process that made it removes it at exit.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Plain storage: this runs before the process's dynamic initialisers.
char made_dir[4096];
pid_t made_by = 0;

void remove_own_temp() {
    if (made_by != ::getpid() || made_dir[0] == 0) return;
    std::error_code ec;
    std::filesystem::remove_all(made_dir, ec);
}

__attribute__((constructor(101))) void own_temp_dir() {
    const char* parent = std::getenv("TMPDIR");
    std::string tmpl = std::string(parent && *parent ? parent : "/tmp") + "/vdz-proc-XXXXXX";
    if (tmpl.size() >= sizeof made_dir || !::mkdtemp(tmpl.data())) return;  // keep the inherited folder
    tmpl.copy(made_dir, tmpl.size());
    made_dir[tmpl.size()] = 0;
    made_by = ::getpid();
    ::setenv("TMPDIR", made_dir, 1);
    std::atexit(remove_own_temp);
}

}  // namespace
