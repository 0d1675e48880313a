#include "support/box_text.h"

#include "platform/headless.h"

namespace tavi_test {

std::string box_text(int row) {
    namespace hl = platform::headless;
    std::string text = hl::text_at(24, row + 1, 30);
    const std::string second = hl::text_at(24, row + 2, 30);
    if (second.rfind("Hit any key.", 0) != 0 && second.rfind("Yes = Y", 0) != 0 && second.rfind("Input:", 0) != 0) {
        text += second;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace tavi_test
