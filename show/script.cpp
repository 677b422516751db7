#include "show/script.h"

#include <cstdio>

#include "platform/platform.h"
#include "render/render.h"
#include "show/effects.h"
#include "show/ending.h"
#include "show/ending_steps.h"
#include "show/images.h"
#include "show/music.h"
#include "show/pictures.h"
#include "show/screen.h"

namespace {

struct ShowState {
    int32_t counter = 0;       // frame counter of the running part
    int32_t member_index = 1;  // index into the seven name pictures (Part C)
    bool scene_loaded = false; // between render_setup and render_teardown
};

ShowState show_state;

void load_show_picture(const char* name, uint8_t* target) { load_picture(name, 320, 200, target); }

void fill_slots(const char* file_name, int first, int last, int32_t env_mapped) {
    // One load; the other slots of the run read the same page.
    load_texture(file_name, first);
    texture_slots[first].env_mapped = env_mapped;
    for (int slot = first + 1; slot <= last; ++slot) {
        share_texture(first, slot);
        texture_slots[slot].env_mapped = env_mapped;
    }
}

void setup_scene(const char* file_name) {
    render_setup(file_name);
    show_state.scene_loaded = true;
}

void teardown_scene() {
    show_state.scene_loaded = false;
    render_teardown();
}

void start() {
    start_music("song.it");
    set_graphics_mode();
    ShowPictures& p = show_pictures;
    load_show_picture("logo.sci", p.logo);
    load_show_picture("demos.sci", p.demos);
    load_show_picture("code.sci", p.code);
    load_show_picture("gfx.sci", p.gfx);
    const char* member_files[MEMBER_PICTURE_COUNT] = {"music.sci", "tavo.sci",  "rel.sci",  "punda.sci",
                                                      "miro.sci",  "ek.sci", "dolan.sci"};
    for (int i = 0; i < MEMBER_PICTURE_COUNT; ++i) load_show_picture(member_files[i], p.members[i]);
    load_show_picture("break.sci", p.break_picture);
    load_show_picture("credits1.sci", p.credits1);
    load_show_picture("credits2.sci", p.credits2);
    load_image_head("logo.sci", &show_heads.logo_head);
    load_image_head("break.sci", &show_heads.break_head);
    build_ripple_tables();
}

// Part A: the logo ripples around the screen centre, frames 1..50.
void part_logo_ripple() {
    black_palette(255);
    blit_transparent(0, 0, show_pictures.logo, 320, 200, screen);
    fade_in(&show_heads.logo_head, 3);
    busy_delay(10000);
    show_state.counter = 0;
    do {
        clear_frame(0, back_buffer);
        show_state.counter += 1;
        draw_ripple(show_state.counter);
        copy_frame(back_buffer, screen);
    } while (show_state.counter != RIPPLE_FRAMES && !escape_pressed());
    fade_out(&show_heads.logo_head, 3);
    clear_frame(0, back_buffer);
    clear_frame(0, screen);
}

// Part B: one still picture between two fades.
void part_break_picture() {
    black_palette(255);
    blit_transparent(0, 0, show_pictures.break_picture, 320, 200, screen);
    fade_in(&show_heads.break_head, 5);
    busy_delay(100000);
    fade_out(&show_heads.break_head, 5);
    clear_frame(0, back_buffer);
    clear_frame(0, screen);
}

// Part C's name picture: member_index changes at these counters.
void apply_member_schedule(int32_t counter) {
    switch (counter) {
        case 50: show_state.member_index = 1; break;
        case 120: show_state.member_index = 2; break;
        case 190: show_state.member_index = 3; break;
        case 260: show_state.member_index = 4; break;
        case 330: show_state.member_index = 6; break;
        case 400: show_state.member_index = 5; break;
        case 470: show_state.member_index = 4; break;
        default: break;
    }
}

// Part C's caption; counters 260 and 400 fall between two captions and draw none.
const uint8_t* temp_scene_caption(int32_t counter) {
    if (counter > 50 && counter < 260) return show_pictures.code;
    if (counter > 260 && counter < 400) return show_pictures.gfx;
    if (counter > 400 && counter < 540) return show_pictures.members[0];  // "music.sci"
    return nullptr;
}

// Part C: the first scene with the caption and name pictures laid over it.
void part_temp_scene() {
    fill_slots("temp2.raw", 0, 1, 0);
    fill_slots("temp3.raw", 2, 13, 0);
    fill_slots("temp1.raw", 14, 19, 1);
    load_image_head("temp1.raw", &show_heads.scene_head);
    setup_scene("temp.3ds");
    black_palette(256);
    render_draw(1, DRAW_CLEAR);
    copy_frame(render_buffer, screen);
    fade_in(&show_heads.scene_head, 3);
    show_state.counter = 0;
    do {
        show_state.counter += 1;
        int32_t counter = show_state.counter;
        render_draw(2 * counter, DRAW_CLEAR);
        apply_member_schedule(counter);
        if (const uint8_t* caption = temp_scene_caption(counter)) {
            blit_transparent(0, 0, caption, 320, 200, render_buffer);
        }
        // member_index only ever takes the schedule's values 1..6.
        if (counter > 50) {
            blit_transparent(0, 0, show_pictures.members[show_state.member_index], 320, 200, render_buffer);
        }
        copy_frame(render_buffer, screen);
    } while (show_state.counter < TEMP_SCENE_FRAMES && !escape_pressed());
    fade_out(&show_heads.scene_head, 3);
    teardown_scene();
    clear_frame(0, screen);
    clear_frame(0, back_buffer);
}

// Part D: the second scene leaves blurred trails; the "demos" picture stays
// out of them, erased before the blur and laid over after the drawing.
void part_shade_scene() {
    show_state.counter = 0;
    fill_slots("phong.raw", 0, 79, 1);
    load_image_head("phong.raw", &show_heads.phong_head);
    black_palette(255);
    setup_scene("shade.3ds");
    clear_frame(0, screen);
    blit_transparent(0, 0, show_pictures.demos, 320, 200, screen);
    fade_in(&show_heads.phong_head, 3);
    do {
        show_state.counter += 1;
        erase_overlay(back_buffer, render_buffer);
        clear_frame(0, back_buffer);
        blit_transparent(0, 0, show_pictures.demos, 320, 200, back_buffer);
        render_draw(show_state.counter, DRAW_BLUR);
        composite_overlay(back_buffer, render_buffer);
        copy_frame(render_buffer, screen);
    } while (show_state.counter < SHADE_SCENE_FRAMES && !escape_pressed());
    fade_out(&show_heads.phong_head, 3);
    teardown_scene();
    clear_frame(0, back_buffer);
    clear_frame(0, screen);
}

// Part E: the third scene, every third frame up to 1002. Slots 0, 3, 4 and
// 70..79 keep Part D's environment-mapped texture.
void part_home_scene() {
    show_state.counter = 0;
    fill_slots("home1.raw", 1, 2, 0);
    fill_slots("home3.raw", 5, 7, 0);
    fill_slots("home2.raw", 8, 26, 0);
    fill_slots("home1.raw", 27, 69, 0);
    load_image_head("home1.raw", &show_heads.scene_head);
    setup_scene("home.3ds");
    black_palette(256);
    render_draw(1, DRAW_CLEAR);
    copy_frame(render_buffer, screen);
    fade_in(&show_heads.scene_head, 3);
    do {
        show_state.counter += 3;
        render_draw(show_state.counter, DRAW_CLEAR);
        copy_frame(render_buffer, screen);
    } while (show_state.counter < HOME_SCENE_FRAME_LIMIT && !escape_pressed());
    fade_out(&show_heads.scene_head, 3);
    teardown_scene();
    clear_frame(0, back_buffer);
    clear_frame(0, screen);
}

// Part F: the two credits pictures scroll up as one strip of 400 rows, over a
// grey ramp of 32 steps that repeats across the palette.
void part_credits() {
    int32_t position = 200;
    load_image_head("credits1.sci", &show_heads.logo_head);
    set_palette_from_head(&show_heads.logo_head);
    for (int i = 0; i < 255; ++i) {
        uint8_t g = static_cast<uint8_t>((2 * i) % 256);
        set_palette_entry(static_cast<uint8_t>(i), g, g, g);
    }
    do {
        clear_frame(0, back_buffer);
        position -= 1;
        draw_credits(position);
        copy_frame(back_buffer, screen);
    } while (position > -400 && !escape_pressed());
}

void run_show() {
    start();
    part_logo_ripple();
    part_break_picture();
    part_temp_scene();
    part_shade_scene();
    part_home_scene();
    part_credits();
}

// After an early end the scene of a 3D part is still loaded: release it.
void release_scene() {
    if (show_state.scene_loaded) teardown_scene();
}

}  // namespace

int show_main() {
    show_state = ShowState{};
    show_arm_ending_steps();
    render_set_poll(show_poll_escape);
    try {
        run_show();
        show_run_ending_steps();
        return 0;
    } catch (const ShowExit& exit) {
        // Escape in a 3D frame: the ending steps have run already.
        release_scene();
        return exit.code;
    } catch (const PlatformQuit&) {
        show_run_ending_steps();
        release_scene();
        return 0;
    } catch (const PlatformNoDisplay& failure) {
        show_run_ending_steps();
        release_scene();
        std::fprintf(stderr, "mode13: cannot open a window: %s\n", failure.reason.c_str());
        return 1;
    }
}
