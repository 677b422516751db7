// The pack's pictures and textures: the artwork of each file and the list of
// finished files. content_write_pictures (content/pack.h) writes that list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/font.h"
#include "content/palettes.h"

struct PictureFile {
    std::string name;            // e.g. "logo.sci"
    std::vector<uint8_t> bytes;  // the whole file
};

// Makes all 14 pictures and 7 textures in the order the show lists them.
// Fails only when a font cannot be found or read.
bool content_make_pictures(std::vector<PictureFile>* files, std::string* error);

// The fonts the artwork uses, opened once; both come with fonts-dejavu-core.
struct PictureFonts {
    Font bold;     // DejaVuSans-Bold
    Font regular;  // DejaVuSans
};

// Textures, 256x256, in true colour, row v = 0 first. On the pack's meshes v
// runs upwards along a side; on environment-mapped objects the top rows are
// what faces up on screen.
RgbImage art_temp_environment();  // temp1: bright chrome reflection map
RgbImage art_temp_marble();       // temp2: marble tiles
RgbImage art_temp_stone();        // temp3: granite with glowing glyphs
RgbImage art_home_wall();         // home1: sandstone bricks
RgbImage art_home_floor();        // home2: slate flagstones
// home3: a rose window of stained glass; glass_mask marks the window's
// texels (1) apart from the stone round it (0).
RgbImage art_home_window(std::vector<uint8_t>* glass_mask);
// phong: brightness 0..1 of the highlight (centre 1); the texture's indices
// and the demos picture come straight from the phong palette's ramp.
std::vector<float> art_phong_highlight();
void art_phong_palette(Palette* palette);

// Pictures, 320x200, in true colour (break, logo), or as coverage and mask.
RgbImage art_break();
bool art_logo(PictureFonts* fonts, RgbImage* image, std::string* error);

// An overlay: colour where mask is non-zero, transparent elsewhere.
struct Overlay {
    RgbImage image;
    std::vector<uint8_t> mask;
};
bool art_caption(PictureFonts* fonts, const std::string& text, Overlay* overlay,
                 std::string* error);
bool art_name(PictureFonts* fonts, const std::string& text, Overlay* overlay, std::string* error);
// demos: brightness 0..1 on the phong ramp where mask is non-zero.
bool art_demos(PictureFonts* fonts, std::vector<float>* brightness, std::vector<uint8_t>* mask,
               std::string* error);
// The credits strip: 320x400 grey levels 0..31 (0 the background) and a
// mask of the pixels drawn in the accent colour of entry 255.
bool art_credits(PictureFonts* fonts, std::vector<uint8_t>* grey, std::vector<uint8_t>* accent,
                 std::string* error);
