// The text file pager on display page 1.
#pragma once

constexpr int PAGER_MAX_PAGES = 50;

void text_pager();
void draw_pager_page();
