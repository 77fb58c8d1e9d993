#pragma once
// Files made at test time by the writers scripts/deps installs: cjpeg (of
// libjpeg-turbo), ImageMagick's convert and netpbm's pamtogif, from plasma
// fractals of fixed seeds and convert's built-in pictures, and sox, from
// its own tones, so that each run scans the same files; ffmpeg, from its
// test pattern and a sine tone.
#include <string>
#include <vector>

#include "scanner/scan_kinds.h"

namespace cvc::scantest {

struct WrittenFile {
    std::string name;  // the writer and its options
    scanner::ScanKind kind;
    std::string bytes;
};

// JFIF pictures of cjpeg -optimize (baseline, grey, progressive, with
// restart markers) and of convert (its own tables, 4:4:4, progressive):
// nearly every picture carries tables of its own, and pictures of one
// writer share some.
const std::vector<WrittenFile>& RealWriterJpegs();

// Pictures that open without a JFIF segment, as cameras, phones and editors
// write them: convert's pictures given an Exif segment by exiftool and their
// JFIF segment taken out, as a camera writes them (with a thumbnail, a
// large one, XMP and an ICC profile after the Exif segment; progressive),
// convert's CMYK picture (Adobe's segment first), and pictures stripped by
// `exiftool -all=` (tables first), then given a comment or an ICC profile.
const std::vector<WrittenFile>& RealWriterJpegsWithoutJfif();

// Pictures of every other kind convert writes: PNG, GIF, BMP; and a GIF of
// netpbm's pamtogif.
const std::vector<WrittenFile>& RealWriterPictures();

// Voice files of sox, each layout it writes: 8-bit mono (a sound block),
// 8-bit stereo (an extended block, then the sound), 16-bit mono and stereo
// (the newer sound block).
const std::vector<WrittenFile>& RealWriterVoiceFiles();

// Files of today's writers as they write them by default, which the
// signatures of old writers do not describe: convert's bitmaps (the
// 124-byte header; alpha in bit fields; 16 colours; a colour profile after
// the pixels, pointed to by that header or, of BMP3:, by none; OS/2's
// 12-byte header of BMP2:) and the layouts other writers give the same
// pixels (the 108-byte header, rows stored top-down, OS/2 2.x's 64-byte
// header); ffmpeg's GIF (a pixel aspect of 49) and convert's with its
// colours marked sorted; MP3s of 0.2 s of lame and ffmpeg (9 frames, an
// Info header), one of lame of 0.1 s at 48 kbit/s, 1 KB; voice files of ffmpeg of six
// channels and of sox of three.
const std::vector<WrittenFile>& TodaysWriterFiles();

// The bytes that `command`, run in a folder of its own, writes to out.bin
// there; a failure when it fails.
std::string WrittenBy(const std::string& command);

// Movies of ffmpeg as it writes them by default, the movie atom after the
// data: an MP4 of H.264 (libx264) and AAC, a QuickTime movie of MPEG-4
// part 2 and AAC, one of Motion JPEG. Each ends with the writer's name as
// text.
const std::vector<WrittenFile>& RealWriterMovies();

// Files whose first bytes are letters: ffmpeg's WAVE, AVI, AIFF and BMP,
// convert's GIF.
const std::vector<WrittenFile>& RealWriterLetterHeads();

// An M4A of ffmpeg's with a cover picture (a JPEG), fast-start: the movie
// atom, holding the cover, before the data.
const WrittenFile& FastStartM4aWithCover();

// Movies whose movie atom comes before their data: ffmpeg's fast-start MP4
// (H.264 and AAC) and MOV (Motion JPEG), GStreamer's fast-start QuickTime
// movie of Motion JPEG (qtmux faststart=true), an MP4 that AtomicParsley
// tagged and a MOV that exiftool tagged (both move the movie atom first).
const std::vector<WrittenFile>& FastStartMovies();

// ffmpeg's fragmented MP4s: an empty movie atom, then fragments ("moof")
// each before its data, and a random access atom ("mfra") at the end;
// with the fragments' data offsets counted from each fragment; with a
// segment index ("sidx"); and with the first fragment in the movie atom.
const std::vector<WrittenFile>& FragmentedMovies();

// ffmpeg's M4As with a cover (convert's JPEG) and a chapter, as the movie
// atom's last atoms ("chpl" after "meta" in the user data), the movie atom
// after the data and before it.
const std::vector<WrittenFile>& M4asWithCoverAndChapters();

// Where a camera puts its own atom among those of a movie atom.
enum class CameraAtomAt { AfterHeader, AfterFirstTrack, Last };

// `movie` with a camera's 12-byte atom ("ICAT", a model number, as the
// Nikon CoolPix S6900 and the Panasonic FT7 write it) put into its movie
// atom: the movie atom's size grows, and when the movie atom lies before
// the data, the chunk offsets of its tables move on with the data.
std::string WithCameraAtom(const std::string& movie, CameraAtomAt at);

}  // namespace cvc::scantest
