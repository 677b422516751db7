// The show's song: an Impulse Tracker module composed in code over the
// synthesised instruments, about 89 seconds long, that loops back from its
// outro into its intro.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/it_writer.h"

// Channels of the song, in the order they are laid out.
enum SongChannel {
    SONG_CH_KICK,
    SONG_CH_SNARE,
    SONG_CH_HATS,
    SONG_CH_CRASH,
    SONG_CH_BASS,
    SONG_CH_LEAD,
    SONG_CH_ECHO,  // the lead again, three rows later and quieter
    SONG_CH_ARP,
    SONG_CH_PAD1,
    SONG_CH_PAD2,
    SONG_CH_PAD3,
    SONG_CHANNELS
};

// The whole module description. False with a reason if a part of the
// composition cannot be read (a bad note name in a melody).
bool song_make_module(ItModule* module, std::string* error);

// The bytes of "song.it".
bool song_make_file(std::vector<uint8_t>* bytes, std::string* error);
