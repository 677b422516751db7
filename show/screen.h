// The show's screen, work frame, palette and keyboard logic over the platform.
#pragma once

#include <cstdint>

#include "platform/picture_types.h"

constexpr int FADE_STEPS = 60;
constexpr int KEY_ESCAPE = 1;

// The display's frame memory; copy_frame onto it presents the frame.
extern uint8_t* const screen;
extern FrameBuffer back_buffer;

void set_graphics_mode();
void set_text_mode();
void set_palette_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
uint8_t get_palette_red(uint8_t index);
uint8_t get_palette_green(uint8_t index);
uint8_t get_palette_blue(uint8_t index);
bool escape_pressed();

void clear_frame(uint8_t value, uint8_t* frame);
void copy_frame(const uint8_t* source, uint8_t* target);
void busy_delay(int32_t units);
void black_palette(int count);
void set_palette_from_head(const ImageHead* head);
void fade_in(ImageHead* head, int32_t delay);
void fade_out(ImageHead* head, int32_t delay);
