// Code page 437 double-line box drawing bytes, shared by the screen frame and the pop-ups.
#pragma once

#include <cstdint>

constexpr uint8_t BOX_TOP_LEFT = 0xC9;      // ╔
constexpr uint8_t BOX_TOP_RIGHT = 0xBB;     // ╗
constexpr uint8_t BOX_BOTTOM_LEFT = 0xC8;   // ╚
constexpr uint8_t BOX_BOTTOM_RIGHT = 0xBC;  // ╝
constexpr uint8_t BOX_HORIZONTAL = 0xCD;    // ═
constexpr uint8_t BOX_VERTICAL = 0xBA;      // ║
constexpr uint8_t BOX_TEE_RIGHT = 0xCC;     // ╠
constexpr uint8_t BOX_TEE_LEFT = 0xB9;      // ╣
constexpr uint8_t BOX_TEE_DOWN = 0xCB;      // ╦
constexpr uint8_t BOX_TEE_UP = 0xCA;        // ╩
