// tavimset: installs the menu entries of TAVIMENU.DAT into the editor's program file.
#include <cstdio>

#include "menuinst/menu_installer.h"

int main() {
    const int status = run_menu_installer(stdout);
    std::fflush(stdout);
    return status;
}
