// The show's fourteen pictures and four image heads, loaded at start and
// kept for the whole run. The effects draw the logo and the credits from here.
#pragma once

#include "platform/picture_types.h"

constexpr int MEMBER_PICTURE_COUNT = 7;

struct ShowPictures {
    FrameBuffer logo;                            // "logo.sci", the ripple's source
    FrameBuffer demos;                           // "demos.sci", over the second 3D scene
    FrameBuffer code;                            // "code.sci" caption
    FrameBuffer gfx;                             // "gfx.sci" caption
    // "music.sci" (0, also the third caption), "tavo.sci", "rel.sci",
    // "punda.sci", "miro.sci", "ek.sci", "dolan.sci".
    FrameBuffer members[MEMBER_PICTURE_COUNT];
    FrameBuffer break_picture;                   // "break.sci"
    FrameBuffer credits1;                        // "credits1.sci", top of the scroll
    FrameBuffer credits2;                        // "credits2.sci", below it
};

// Heads whose palettes drive the fades; the fades change them in place.
struct ShowHeads {
    ImageHead logo_head;   // "logo.sci", later "credits1.sci"
    ImageHead break_head;  // "break.sci"
    ImageHead phong_head;  // "phong.raw"
    ImageHead scene_head;  // "temp1.raw", later "home1.raw"
};

extern ShowPictures show_pictures;
extern ShowHeads show_heads;
