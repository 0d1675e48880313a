// Bytes the terminal front-end writes for typical screen changes, against a full repaint of
// the same screen: a message box over the main screen, one recoloured menu line, and a page
// of new sector dump text. The counters are per frame; time is the renderer's own cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/dialog.h"
#include "console/frame.h"
#include "console/video.h"
#include "platform/terminal/headless.h"
#include "platform/terminal/terminal_render.h"

namespace {

// A main screen as the editor shows it: frame, titles, status, panes with text, the bar.
void draw_main_screen() {
    platform::headless::start();
    set_video_mode(3);
    set_blink(0);
    draw_frame();
    show_program_title("TAVI");
    show_title("Main menu");
    show_drive_status(0, "\\", 1457664, 1213952);
    for (int row = PANE_TOP; row <= PANE_BOTTOM; ++row) {
        char line[40];
        std::snprintf(line, sizeof line, " %2d  Menu entry number %d", row - PANE_TOP + 1, row);
        put_text(2, row, line, 0x1F);
    }
    draw_fn_key_bar(FnLabels{"Help", "Sector", "FAT", "Dir", "Info", "Mirror", "Menu", "Drive", "Shell", "Quit"});
}

void draw_box_change() { draw_box(NOTICE_COLUMN, NOTICE_ROW, 3, 0x67); }

void recolour_line_change() { recolour_cells(2, 10, 36, 0xE1); }

void page_of_text_change() {
    for (int row = PANE_TOP; row <= PANE_BOTTOM; ++row) {
        char line[80];
        int offset = (row - PANE_TOP) * 16;
        std::snprintf(line, sizeof line, "%04X  %02X %02X %02X %02X %02X %02X %02X %02X-%02X %02X %02X %02X %02X %02X %02X %02X  ",
                      offset, offset, offset + 1, offset + 2, offset + 3, offset + 4, offset + 5, offset + 6,
                      offset + 7, offset + 8, offset + 9, offset + 10, offset + 11, offset + 12, offset + 13,
                      offset + 14, offset + 15);
        put_text(1, row, line, 0x1F);
    }
}

void measure(benchmark::State& state, const std::function<void()>& change) {
    platform::RenderSettings settings{state.range(0) != 0, false};
    draw_main_screen();
    platform::ScreenImage before = platform::capture_shown_page();
    change();
    platform::ScreenImage after = platform::capture_shown_page();

    platform::ScreenRenderer renderer(settings);
    std::string out;
    renderer.render(before, out);
    out.clear();
    renderer.render(after, out);
    std::size_t diff_bytes = out.size();
    renderer.invalidate();
    out.clear();
    renderer.render(after, out);
    std::size_t full_bytes = out.size();

    for (auto _ : state) {
        out.clear();
        renderer.render(before, out);
        renderer.render(after, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["diff_bytes"] = static_cast<double>(diff_bytes);
    state.counters["full_bytes"] = static_cast<double>(full_bytes);
    state.counters["diff_share_percent"] = 100.0 * static_cast<double>(diff_bytes) / static_cast<double>(full_bytes);
}

void BM_OneBox(benchmark::State& state) { measure(state, draw_box_change); }
void BM_OneRecolouredLine(benchmark::State& state) { measure(state, recolour_line_change); }
void BM_OnePageOfText(benchmark::State& state) { measure(state, page_of_text_change); }

// Argument: 0 = 16 ANSI colours, 1 = 24-bit VGA colours.
BENCHMARK(BM_OneBox)->Arg(0)->Arg(1);
BENCHMARK(BM_OneRecolouredLine)->Arg(0)->Arg(1);
BENCHMARK(BM_OnePageOfText)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
