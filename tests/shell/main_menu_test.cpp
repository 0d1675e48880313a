// The main menu on the headless front-end: start-up, the screen, selection keys, entries,
// drive change, DOS shell and Quit.
#include <gtest/gtest.h>

#include "console/video.h"
#include "main_menu_fixture.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/video.h"

namespace shell_test {
namespace {

using headless::ch;
using headless::fn;
using headless::DOWN;
using headless::ENTER;
using headless::ESC;
using headless::UP;

constexpr int LABEL_COLUMN = 2;
constexpr int FIRST_LABEL_ROW = 5;
constexpr uint8_t NORMAL = 0x1F;
constexpr uint8_t HIGHLIGHT = 0xE1;
constexpr int DEFAULT_ENTRIES = 12;   // label 12 of the default block begins with '$'

// A 1.44 MB diskette: 2847 clusters of 512 bytes; HELLO.TXT takes 20 of them.
class MainMenuTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        image = dir.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", std::string(10000, 'x')));
        ASSERT_TRUE(tavi_test::mount('A', image));
    }
    void mount_fat16(char letter) {
        const std::string second = dir.file(std::string(1, letter) + ".img");
        ASSERT_TRUE(tavi_test::make_fat_image(second, 20480, "-F 16 -s 4"));
        ASSERT_TRUE(tavi_test::mount(letter, second));
    }
    static int highlighted_row() {
        int found = -1;
        for (int row = FIRST_LABEL_ROW; row < FIRST_LABEL_ROW + MENU_MAX_ENTRIES; ++row) {
            if (headless::attr_at(LABEL_COLUMN, row) == HIGHLIGHT) {
                EXPECT_EQ(found, -1) << "two entries highlighted";
                found = row - FIRST_LABEL_ROW;
            }
        }
        return found;
    }
    static bool screen_shows(const std::string& text) {
        for (int row = 0; row < platform::SCREEN_ROWS; ++row) {
            if (headless::row_text(row).find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string image;
};

TEST_F(MainMenuTest, first_screen_shows_drive_sizes_labels_and_bar) {
    const MenuRun run = run_main_menu({});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(29, 0, 19), "  < < T A V I > >  ");
    EXPECT_EQ(headless::text_at(2, 1, 9), "Drive : A");
    EXPECT_EQ(headless::text_at(2, 2, 11), "Path : \\*.*");
    EXPECT_EQ(headless::text_at(50, 2, 14), "Total : 1457K ");   // 2847 x 512 bytes / 1000
    EXPECT_EQ(headless::text_at(65, 2, 13), "Free : 1447K ");    // 20 clusters in use
    EXPECT_EQ(headless::text_at(24, 3, 10), "  M A I N ");
    EXPECT_EQ(headless::text_at(62, 3, 10), "   S U B  ");
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, 5, 30), "Disk infomation               ");
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, 10, 30), "FAT organization  (KLOB.EXE)  ");
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, 16, 30), "Dos Command                   ");
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, 17, 30), std::string(30, ' ')) << "label 12 is '$'";
    EXPECT_EQ(highlighted_row(), 0);
    EXPECT_EQ(headless::attr_at(LABEL_COLUMN, 6), NORMAL);
    EXPECT_EQ(headless::text_at(4, 24, 6), "Logdsk");
    EXPECT_EQ(headless::text_at(63, 24, 6), " Msdos");
    EXPECT_EQ(headless::text_at(70, 24, 6), " Quit ");
    EXPECT_FALSE(platform::video_blink()) << "bright backgrounds";
}

// The header line says which image is open and marks one whose writes are refused: a
// read-only image used to show nothing until the first write failed.
TEST_F(MainMenuTest, status_line_names_the_image_and_marks_a_read_only_one) {
    const std::string long_name = dir.file("a-rather-long-image-name-of-a-diskette.img");
    ASSERT_EQ(std::rename(image.c_str(), long_name.c_str()), 0);
    struct Case {
        std::string path;
        const char* options;
        std::string shown;   // columns 12-31 of row 1
    };
    const Case cases[] = {
        {long_name, "", "~e-of-a-diskette.img"},
        {long_name, ",ro", "~-a-diskette.img R/O"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        platform::clear_drives();
        ASSERT_TRUE(tavi_test::mount('A', c.path, c.options));
        const MenuRun run = run_main_menu({});
        ASSERT_TRUE(run.exhausted);
        std::string shown = headless::text_at(12, 1, 20);
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(headless::text_at(33, 1, 9), "Copyright") << "the banner stays whole";
    }
    EXPECT_EQ(headless::attr_at(29, 1), 0x1C) << "R/O stands out";
}

TEST_F(MainMenuTest, arrows_move_the_selection_and_wrap) {
    struct Case {
        const char* name;
        std::vector<headless::ScriptKey> keys;
        int selected;
    };
    const Case cases[] = {
        {"down twice", {DOWN, DOWN}, 2},
        {"up from the first entry", {UP}, DEFAULT_ENTRIES - 1},
        {"down from the last entry", {UP, DOWN}, 0},
        {"ctrl+x is down", {headless::ctrl(ch('x'))}, 1},
        {"space does nothing", {ch(' ')}, 0},
        {"'F' beyond the entries does nothing", {ch('F')}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuRun run = run_main_menu(c.keys);
        ASSERT_TRUE(run.exhausted);
        EXPECT_EQ(highlighted_row(), c.selected);
        EXPECT_EQ(headless::beeps(), 0);
    }
}

TEST_F(MainMenuTest, digits_and_letters_run_entries_that_exist) {
    // Entry 2 opens the FAT editor and Esc comes back to the menu; entry 4 opens MIRROR, which
    // on a volume without a tracking file says so and comes back. The selection follows the digit.
    MenuRun run = run_main_menu({ch('2')});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(24, 3, 11), " FAT VI/ED ");
    run = run_main_menu({ch('2'), ESC});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(highlighted_row(), 2);
    EXPECT_EQ(headless::beeps(), 0);

    set_label(6, "$");   // six entries
    run = run_main_menu({ch('7'), ch('4')});
    ASSERT_TRUE(run.exhausted);
    EXPECT_NE(headless::row_text(13).find("'PCTRACKR.DEL'is not found."), std::string::npos);
    run = run_main_menu({ch('7'), ch('4'), ENTER});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(highlighted_row(), 4) << "'7' selects nothing with six entries";
    EXPECT_EQ(headless::beeps(), 0);
}

TEST_F(MainMenuTest, letter_f_reaches_entry_15_when_no_label_is_dollar) {
    for (int i = 12; i < MENU_MAX_ENTRIES; ++i) set_label(i, "Tool " + std::to_string(i));
    set_command(10, "^true");   // entry 15
    const MenuRun run = run_main_menu({ch('f')});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, FIRST_LABEL_ROW + 15, 7), "Tool 15");
    EXPECT_EQ(highlighted_row(), 15);
    EXPECT_EQ(recorded(), "[-c]\n[true ]\n");
}

TEST_F(MainMenuTest, custom_labels_are_shown_as_stored) {
    set_label(5, "Check disk   (FSCK)");
    set_label(6, "$ hidden from here on");
    set_label(7, "Never shown");
    const MenuRun run = run_main_menu({UP});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, 10, 20), "Check disk   (FSCK) ");
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, 11, 30), std::string(30, ' '));
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, 12, 30), std::string(30, ' '));
    EXPECT_EQ(highlighted_row(), 5) << "Up from entry 0 goes to the last of six";
}

TEST_F(MainMenuTest, dollar_label_in_slot_five_leaves_the_built_in_entries) {
    set_label(5, "$");
    const MenuRun run = run_main_menu({ch('5'), UP});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(highlighted_row(), 4);
    EXPECT_FALSE(command_ran());
}

TEST_F(MainMenuTest, drive_argument_selects_the_drive_by_its_first_letter) {
    mount_fat16('B');
    struct Case {
        std::vector<const char*> arguments;
        char drive;
    };
    const Case cases[] = {
        {{"/opt/tavi/tavi", "b"}, 'B'},
        {{"/opt/tavi/tavi", "B"}, 'B'},
        {{"/opt/tavi/tavi", "bravo"}, 'B'},
        {{"/opt/tavi/tavi", "1"}, 'A'},
        {{"/opt/tavi/tavi"}, 'A'},   // the current DOS drive: the first one added
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "(none)");
        const MenuRun run = run_main_menu({}, c.arguments);
        ASSERT_TRUE(run.exhausted);
        EXPECT_EQ(headless::char_at(10, 1), c.drive);
    }
}

TEST_F(MainMenuTest, unreadable_drive_at_start_ends_with_status_one) {
    const MenuRun run = run_main_menu({ch(' ')}, {"/opt/tavi/tavi", "Q"});
    EXPECT_FALSE(run.exhausted);
    EXPECT_EQ(run.status, 1);

    const MenuRun waiting = run_main_menu({}, {"/opt/tavi/tavi", "Q"});
    ASSERT_TRUE(waiting.exhausted);
    EXPECT_TRUE(screen_shows("Drive not ready or bad disk.")) << "the notice waits for a key";
}

TEST_F(MainMenuTest, unreadable_fat_at_start_ends_with_status_one_silently) {
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=1"));   // sector 1: the first FAT sector
    const MenuRun run = run_main_menu({});
    EXPECT_FALSE(run.exhausted);
    EXPECT_EQ(run.status, 1);
}

TEST_F(MainMenuTest, quit_keys_restore_the_video_mode_found_at_start) {
    const std::vector<headless::ScriptKey> quit_keys[] = {{ESC}, {fn(10)}, {ch('q')}, {ch('Q')}};
    for (const auto& keys : quit_keys) {
        headless::start();
        platform::video_set_mode(7);
        MenuRun run;
        headless::push_keys(keys);
        run.status = main_menu(1, std::vector<const char*>{"/opt/tavi/tavi"}.data());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(platform::video_get_mode(), 7);
        EXPECT_EQ(platform::video_cursor_shape(), platform::CURSOR_UNDERLINE);
        EXPECT_FALSE(command_ran());
    }
}

TEST_F(MainMenuTest, drive_change_to_a_bad_drive_stays_on_the_old_one) {
    const MenuRun run = run_main_menu({fn(1), ch('q'), ENTER});
    ASSERT_TRUE(run.exhausted);
    EXPECT_TRUE(screen_shows("Irregal drive."));

    const MenuRun after = run_main_menu({fn(1), ch('q'), ENTER, ch(' ')});
    ASSERT_TRUE(after.exhausted);
    EXPECT_FALSE(screen_shows("Irregal drive."));
    EXPECT_EQ(headless::char_at(10, 1), 'A');
    EXPECT_EQ(headless::text_at(58, 2, 6), "1457K ");
}

// The boot sector of drive A: rewritten to 1024-byte sectors behind the session's back: a drive
// change to a drive that does not exist must leave the session as it was, not take the new
// parameters over the old buffers and FAT (the sector editor then ran out of memory).
TEST_F(MainMenuTest, irregal_drive_keeps_the_old_session_whole) {
    const std::string wide = dir.file("wide.img");
    ASSERT_TRUE(tavi_test::make_fat_image(wide, 1440, "-F 12 -S 1024"));
    const std::vector<uint8_t> original = tavi_test::read_file_bytes(image);
    std::vector<uint8_t> rewritten = original;
    const std::vector<uint8_t> boot = tavi_test::read_file_bytes(wide);
    std::copy(boot.begin(), boot.begin() + 512, rewritten.begin());
    // Written once the menu is up, before F1: no program of the editor's knows of it.
    const auto rewrite_boot_sector = [&] { ASSERT_TRUE(tavi_test::write_file_bytes(image, rewritten)); };
    for (const char entry : {'1', '0'}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, original));
        const std::vector<headless::ScriptKey> keys{fn(1), ch('q'), ENTER, ch(' '), ch(entry)};
        const MenuRun run = run_main_menu(keys, {"/opt/tavi/tavi"}, {keys.size(), rewrite_boot_sector});
        ASSERT_TRUE(run.exhausted);
        EXPECT_FALSE(screen_shows("Out of memory."));
        EXPECT_EQ(headless::text_at(58, 2, 6), "1457K ");
        if (entry == '1') {
            EXPECT_TRUE(screen_shows(" SEC VI/ED")) << "the sector editor opens on the old geometry";
        } else {
            EXPECT_TRUE(screen_shows("Disk Information"));
            EXPECT_EQ(headless::text_at(38, 8, 4), " 512") << "the disk information agrees with the status line";
        }
    }
}

TEST_F(MainMenuTest, drive_change_answers_that_are_no_letter_do_nothing) {
    for (const auto& answer : {std::vector<headless::ScriptKey>{ENTER}, {ch('3'), ENTER}, {ESC}}) {
        std::vector<headless::ScriptKey> keys{ch('l')};
        keys.insert(keys.end(), answer.begin(), answer.end());
        const MenuRun run = run_main_menu(keys);
        ASSERT_TRUE(run.exhausted);
        EXPECT_FALSE(screen_shows("Input new drive"));
        EXPECT_FALSE(screen_shows("Irregal drive."));
        EXPECT_EQ(headless::char_at(10, 1), 'A');
    }
}

// "Input new drive  A,B..." alone does not say which letters exist: the right pane lists the
// drives with their images while the answer is typed, the current one highlighted, and is
// cleared again afterwards.
TEST_F(MainMenuTest, drive_change_prompt_lists_the_drives_and_their_images) {
    mount_fat16('C');
    const MenuRun prompt = run_main_menu({ch('l')});
    ASSERT_TRUE(prompt.exhausted);
    EXPECT_TRUE(screen_shows("Input new drive  A,B..."));
    EXPECT_EQ(headless::text_at(55, 4, 8), "A: a.img");
    EXPECT_EQ(headless::text_at(55, 5, 8), "C: C.img");
    EXPECT_EQ(headless::attr_at(55, 4), HIGHLIGHT);
    EXPECT_EQ(headless::attr_at(55, 5), NORMAL);
    const MenuRun after = run_main_menu({ch('l'), ESC});
    ASSERT_TRUE(after.exhausted);
    EXPECT_EQ(headless::text_at(55, 4, 8), std::string(8, ' '));
}

TEST_F(MainMenuTest, drive_change_shows_the_new_drive_root_and_sizes) {
    mount_fat16('B');
    const MenuRun prompt = run_main_menu({ch('l')});
    ASSERT_TRUE(prompt.exhausted);
    EXPECT_TRUE(screen_shows("Input new drive  A,B..."));

    const MenuRun run = run_main_menu({ch('l'), ch('b'), ENTER});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::char_at(10, 1), 'B');
    EXPECT_EQ(headless::text_at(9, 2, 41), "\\*.*" + std::string(37, ' '));
    // 20 MB with 2 KB clusters: every data cluster free on a fresh volume.
    const std::string total = headless::text_at(58, 2, 7);
    EXPECT_EQ(total, headless::text_at(72, 2, 7));
    EXPECT_NE(total, "1457K  ");
    EXPECT_EQ(total.substr(0, 2), "20") << total;
}

TEST_F(MainMenuTest, drive_change_to_a_drive_whose_fat_cannot_be_read_ends_with_status_one) {
    const std::string second = dir.file("b.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::mount('B', second, ",bad=1"));
    const MenuRun run = run_main_menu({ch('l'), ch('b'), ENTER});
    EXPECT_FALSE(run.exhausted);
    EXPECT_EQ(run.status, 1);
}

TEST_F(MainMenuTest, commands_get_the_drive_path_and_program_folder_of_the_run) {
    set_command(0, "^X %d %p %n");
    const MenuRun run = run_main_menu({ch('5')}, {"/opt/tavi/bin/tavi"});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(recorded(), "[-c]\n[X A: 'A:\\' /opt/tavi/bin]\n");
    EXPECT_EQ(headless::text_at(2, 1, 9), "Drive : A") << "the menu is drawn again after the command";
}

TEST_F(MainMenuTest, dos_shell_runs_an_interactive_command_processor_and_redraws) {
    for (const headless::ScriptKey key : {fn(9), ch('m')}) {
        std::remove(record.c_str());
        const MenuRun run = run_main_menu({DOWN, key});
        ASSERT_TRUE(run.exhausted);
        EXPECT_TRUE(command_ran());
        EXPECT_EQ(recorded(), "") << "no arguments: an interactive shell";
        EXPECT_EQ(headless::text_at(2, 1, 9), "Drive : A");
        EXPECT_EQ(highlighted_row(), 1);
        EXPECT_NE(headless::stdout_bytes().find("\x1b[2J"), std::string::npos);
    }
}

// A child program (F9's shell, a menu command run without the launcher) copies a 500,000-byte
// file in with mcopy: the session's FAT and the status line's free space follow the disk.
// 977 more clusters of 512 bytes are in use: 1850 of 2847 stay free.
TEST_F(MainMenuTest, fat_and_free_space_follow_a_child_program) {
    TAVI_REQUIRE_TOOLS("mcopy", "mdir");
    const std::string big = dir.file("big.dat");
    ASSERT_TRUE(tavi_test::write_file_bytes(big, std::vector<uint8_t>(500000, 'b')));
    const std::string copier = dir.file("copier.sh");
    write_script(copier, "MTOOLS_SKIP_CHECK=1 mcopy -o -i '" + image + "' '" + big + "' ::/BIG.DAT\n");
    setenv("COMSPEC", copier.c_str(), 1);
    set_command(0, "^copy it");   // entry 5
    const std::vector<headless::ScriptKey> child_programs[] = {{fn(9)}, {ch('m')}, {ch('5')}};
    for (const auto& keys : child_programs) {
        ASSERT_TRUE(tavi_test::mount('A', image));
        ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/BIG.DAT"}).status >= 0, true);
        const MenuRun run = run_main_menu(keys);
        ASSERT_TRUE(run.exhausted);
        EXPECT_TRUE(tavi_test::list_dir(image).output.find("BIG") != std::string::npos);
        EXPECT_EQ(headless::text_at(65, 2, 13), "Free : 947K  ");
        EXPECT_EQ(headless::text_at(50, 2, 14), "Total : 1457K ");
    }
}

// The sector editor clears the first FAT sector and writes it: every cluster is free now, and
// the main menu's FAT and status line say so when the editor returns (entries 0 and 1, zero
// now too, count as free: 2849 entries of 512 bytes).
TEST_F(MainMenuTest, sector_editor_fat_write_reloads_the_session) {
    const MenuRun run = run_main_menu({ch('1'), fn(2), fn(10, headless::CTRL), ch('y'), fn(7), ch('y'), ESC});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(24, 3, 10), "  M A I N ");
    EXPECT_EQ(headless::text_at(65, 2, 13), "Free : 1458K ");
}

// Another program reformats the image with 1024-byte sectors while the menu waits; the pager
// then reads a file of A: through DOS, which takes the new geometry from the boot sector. The
// status line follows the disk, and the sector editor works in buffers of the new size.
TEST_F(MainMenuTest, pager_on_the_drive_after_an_outside_geometry_change_levels_the_session) {
    const std::string wide = dir.file("wide.img");
    ASSERT_TRUE(tavi_test::make_fat_image(wide, 1440, "-F 12 -S 1024"));
    ASSERT_TRUE(tavi_test::put_bytes(wide, "/HELLO.TXT", "wide"));
    const std::vector<uint8_t> wide_bytes = tavi_test::read_file_bytes(wide);
    ASSERT_TRUE(tavi_test::mount('A', wide));
    ASSERT_TRUE(run_main_menu({}).exhausted);
    const std::string wide_status = headless::text_at(50, 2, 30);

    ASSERT_TRUE(tavi_test::mount('A', image));
    std::vector<headless::ScriptKey> keys{headless::HOME};
    const std::vector<headless::ScriptKey> name = headless::type("A:\\HELLO.TXT");
    keys.insert(keys.end(), name.begin(), name.end());
    keys.insert(keys.end(), {ENTER, ch('q'), ch('1'), headless::PAGE_DOWN, headless::PAGE_DOWN, headless::PAGE_DOWN});
    const OutsideWrite reformat{keys.size(), [&] { ASSERT_TRUE(tavi_test::write_file_bytes(image, wide_bytes)); }};
    const MenuRun run = run_main_menu(keys, {"/opt/tavi/tavi"}, reformat);
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(50, 2, 30), wide_status);
    EXPECT_EQ(headless::text_at(1, 7, 4), "0300") << "the sector editor pages through 1024 bytes";
}

TEST_F(MainMenuTest, directory_editor_follows_a_geometry_the_pager_took_up) {
    const std::string wide = dir.file("wide.img");
    ASSERT_TRUE(tavi_test::make_fat_image(wide, 1440, "-F 12 -S 1024"));
    ASSERT_TRUE(tavi_test::put_bytes(wide, "/HELLO.TXT", "wide"));
    ASSERT_TRUE(tavi_test::make_dir(wide, "/SUB"));
    ASSERT_TRUE(tavi_test::put_bytes(wide, "/SUB/INSIDE.TXT", "inside"));
    const std::vector<uint8_t> wide_bytes = tavi_test::read_file_bytes(wide);

    std::vector<headless::ScriptKey> keys{ch('3'), headless::HOME};
    const std::vector<headless::ScriptKey> name = headless::type("A:\\HELLO.TXT");
    keys.insert(keys.end(), name.begin(), name.end());
    keys.insert(keys.end(), {ENTER, ch('q'), DOWN, ENTER});
    const OutsideWrite reformat{keys.size() - 1, [&] { ASSERT_TRUE(tavi_test::write_file_bytes(image, wide_bytes)); }};
    const MenuRun run = run_main_menu(keys, {"/opt/tavi/tavi"}, reformat);
    ASSERT_TRUE(run.exhausted);
    EXPECT_TRUE(screen_shows("INSIDE")) << "the directory is read again on the new geometry";
}

TEST_F(MainMenuTest, help_and_pager_keys_open_their_viewers) {
    // Home asks for a file name; Esc there returns to the menu.
    MenuRun run = run_main_menu({headless::HOME});
    ASSERT_TRUE(run.exhausted);
    EXPECT_TRUE(screen_shows("Input file name."));
    run = run_main_menu({headless::HOME, ESC, DOWN});
    ASSERT_TRUE(run.exhausted);
    EXPECT_FALSE(screen_shows("Input file name."));
    EXPECT_EQ(highlighted_row(), 1);
}

TEST_F(MainMenuTest, entry_zero_shows_the_drive_parameters_and_returns) {
    MenuRun run = run_main_menu({ENTER});
    ASSERT_TRUE(run.exhausted);
    EXPECT_TRUE(screen_shows("Disk Information"));
    EXPECT_TRUE(screen_shows("2848")) << "the highest cluster of a 1.44 MB diskette";

    run = run_main_menu({ENTER, ch(' ')});
    ASSERT_TRUE(run.exhausted);
    EXPECT_FALSE(screen_shows("Disk Information"));
    EXPECT_EQ(headless::text_at(LABEL_COLUMN, 5, 15), "Disk infomation");
    EXPECT_EQ(highlighted_row(), 0);
}

// A truncated image opened as if it were whole ("Total : 1457K", and reads past its end fail):
// the menu says, once the screen stands, how much of the volume the image lacks. The notice
// comes once per drive opened: not again after a screen returns, again after a drive change to
// a short image, never for a whole one.
TEST_F(MainMenuTest, a_truncated_image_is_reported_when_it_is_opened) {
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    bytes.resize(700000);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    ASSERT_TRUE(tavi_test::mount('A', image));
    const std::string whole = dir.file("b.img");
    ASSERT_TRUE(tavi_test::make_fat_image(whole, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::mount('B', whole));

    MenuRun run = run_main_menu({});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(24, 15, 30), "The image ends 775K short     ");
    EXPECT_EQ(headless::text_at(24, 16, 14), "of its volume.");
    EXPECT_EQ(headless::text_at(50, 2, 14), "Total : 1457K ") << "the volume is the boot sector's";

    // The notice, then the disk information screen and back: the menu does not say it again.
    run = run_main_menu({ch(' '), ENTER, ch(' ')});
    ASSERT_TRUE(run.exhausted);
    EXPECT_FALSE(screen_shows("The image ends"));
    EXPECT_EQ(highlighted_row(), 0);

    run = run_main_menu({ch(' '), ch('l'), ch('b'), ENTER});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::char_at(10, 1), 'B');
    EXPECT_FALSE(screen_shows("The image ends")) << "drive B: holds its whole volume";

    run = run_main_menu({ch(' '), ch('l'), ch('b'), ENTER, ch('l'), ch('a'), ENTER});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::char_at(10, 1), 'A');
    EXPECT_TRUE(screen_shows("The image ends 775K short"));
}

TEST_F(MainMenuTest, sector_editor_keeps_its_sector_until_a_drive_change) {
    mount_fat16('B');
    // The sector number's hex form stands at column 26 of row 4 of the sector editor.
    MenuRun run = run_main_menu({ch('1'), fn(2), fn(10), ch('1')});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(26, 4, 6), "(0001)");

    run = run_main_menu({ch('1'), fn(2), fn(10), ch('l'), ch('b'), ENTER, ch('1')});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::char_at(10, 1), 'B');
    EXPECT_EQ(headless::text_at(26, 4, 6), "(0000)");
}

}  // namespace
}  // namespace shell_test
