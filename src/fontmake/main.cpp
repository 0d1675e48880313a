// zelfnt: the font file maker.
#include <string>
#include <vector>

#include "fontmake/font_maker.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run_font_maker(arguments);
}
