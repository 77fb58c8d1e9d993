/*
 * Holds the constant tables behind the scanner's kinds: how each kind is labelled, in what order
 * the kinds are announced, and which byte sequences lead to which detector. The accessors hand out
 * references and string views into static data, so what they return stays valid for the whole run.
 * Two switches complete the tables: one turns the user's ticks into a yes or no for a detector,
 * the other turns a stored type code back into an extension.
 */
#include "scanner/scan_kinds.h"

namespace cvc::scanner {
namespace {

using K = ScanKind;

// KindIndex is the row number, so the rows must keep the order of the ScanKind enumerators. A row
// left out would still compile, since std::array fills its tail with empty values, but each later
// kind would then get its neighbour's texts and type code.
constexpr std::array<KindInfo, kKindCount> kKinds{{
    {K::Avi, "AVI", " RIFF/AVI - Audio-Video Interlaced...", 200, ".avi", "anim", "FILAVI", "AVI ("},
    {K::Bik, "BIK", " BIK - Bink Video...", 204, ".bik", "anim", "FILBIK", "BIK ("},
    {K::Flic, "FLIC", " FLIC - Autodesk Animator Format...", 203, ".flc", "anim", "FILFLC", "FLIC ("},
    {K::Mov, "MOV", " MOV - Quicktime Movie...", 201, ".mov", "anim", "FILMOV", "MOV ("},
    {K::Bmp, "BMP", " BMP - Windows BitMaP...", 1, ".bmp", "bmp", "FILBMP", "BMP ("},
    {K::Emf, "EMF", " EMF - Windows Enhanced MetaFile...", 6, ".emf", "bin", "FILEMF", "EMF ("},
    {K::Gif, "GIF", " GIF - Graphics Interchange Format...", 4, ".gif", "gif", "FILGIF", "GIF ("},
    {K::Iff, "IFF", " IFF - Interchange File Format...", 2, ".iff", "iff", "FILIFF", "IFF ("},
    {K::Jpeg, "JPEG", " JPEG - JPEG File Interchange Format...", 7, ".jpg", "jpg", "FILJPG", "JPEG ("},
    {K::Png, "PNG", " PNG - Portable Network Graphics...", 3, ".png", "png", "FILPNG", "PNG ("},
    {K::Wmf, "WMF", " WMF - Placeable Windows MetaFile...", 5, ".wmf", "bin", "FILWMF", "WMF ("},
    {K::Mod669, "669", " 669 - UNIT 669 Module...", 103, ".669", "zik", "FIL669", "669 ("},
    {K::It, "IT", " IT - Impulse Tracker Module...", 105, ".it", "zik", "FILIT", "IT ("},
    {K::Midi, "MIDI", " MIDI...", 100, ".mid", "zik", "FILMID", "MIDI ("},
    {K::Mpeg, "MPGa", " MPEG 1.0/2.0 Audio Layer 1/2/3...", 113, ".mp3", "wave", "FILMP3", "MP3 ("},
    {K::S3m, "S3M", " S3M - Scream Tracker 3 Module...", 106, ".s3m", "zik", "FILS3M", "S3M ("},
    {K::Voc, "VOC", " VOC - Creative VOiCe...", 101, ".voc", "wave", "FILVOC", "VOC ("},
    {K::Wave, "WAVE", " RIFF/WAVE...", 102, ".wav", "wave", "FILWAV", "WAV ("},
    {K::Xm, "XM", " XM - Extended Module (Fast Tracker 2)...", 104, ".xm", "zik", "FILXM", "XM ("},
}};

// Each kind has to stand here exactly once. RunScan walks this list and tests the tick of each
// entry, so a missing kind would be searched without being announced.
constexpr std::array<ScanKind, kKindCount> kStartOrder{
    K::Mod669, K::It, K::S3m, K::Xm, K::Avi, K::Bik, K::Bmp, K::Emf, K::Flic, K::Gif,
    K::Iff, K::Jpeg, K::Midi, K::Mov, K::Mpeg, K::Png, K::Voc, K::Wave, K::Wmf,
};

using D = DetectorId;
// Rows follow the order of DetectorId. Signatures may overlap: at FF D8 FF both the JPEG and the
// one-byte MPEG entry match. None may be longer than four bytes, because the sweep compares
// nothing after the fourth and its window reaches only three bytes past a block. A zero byte
// inside a literal would cut the signature short, as string_view measures up to the first zero.
constexpr std::array<Signature, 23> kSignatures{{
    {D::Bink, "BIK"},
    {D::Bmp, "BM"},
    {D::Emf, " EMF"},
    {D::Flic, "\x11\xAF"},
    {D::Flic, "\x12\xAF"},
    {D::Flic, "\x30\xAF"},
    {D::Flic, "\x44\xAF"},
    {D::Gif, "GIF8"},
    {D::Iff, "FORM"},
    {D::Jpeg, "\xFF\xD8\xFF"},
    {D::Midi, "MThd"},
    {D::Mov, "mdat"},
    {D::Mov, "moov"},
    {D::Mpeg, "\xFF"},
    {D::Voc, "Crea"},
    {D::Png, "\x89PNG"},
    {D::Riff, "RIFF"},
    {D::Wmf, "\xD7\xCD\xC6\x9A"},
    {D::Mod669, "if"},
    {D::Mod669, "JN"},
    {D::It, "IMPM"},
    {D::Xm, "Exte"},
    {D::S3m, "SCRM"},
}};

}  // namespace

// The index is not checked, so kind must be one of the nineteen enumerators.
const KindInfo& InfoOf(ScanKind kind) { return kKinds[KindIndex(kind)]; }

const std::array<ScanKind, kKindCount>& StartLineOrder() { return kStartOrder; }

const std::array<Signature, 23>& Signatures() { return kSignatures; }

bool DetectorEnabled(DetectorId detector, const KindSet& kinds) {
    auto on = [&](ScanKind k) { return kinds[KindIndex(k)]; };
    // Without a default label, a compiler that checks enum switches can point out a detector added
    // without a case.
    switch (detector) {
        case D::Bink: return on(K::Bik);
        case D::Bmp: return on(K::Bmp);
        case D::Emf: return on(K::Emf);
        case D::Flic: return on(K::Flic);
        case D::Gif: return on(K::Gif);
        case D::Iff: return on(K::Iff);
        case D::Jpeg: return on(K::Jpeg);
        case D::Midi: return on(K::Midi);
        case D::Mov: return on(K::Mov);
        case D::Mpeg: return on(K::Mpeg);
        case D::Voc: return on(K::Voc);
        case D::Png: return on(K::Png);
        // Either tick is enough, so with only WAVE ticked the detector still gets to see AVI
        // files.
        case D::Riff: return on(K::Avi) || on(K::Wave);
        case D::Wmf: return on(K::Wmf);
        case D::Mod669: return on(K::Mod669);
        case D::It: return on(K::It);
        case D::Xm: return on(K::Xm);
        case D::S3m: return on(K::S3m);
    }
    return false;
}

// A code that also stands in kKinds must give the same extension in both places. Codes 111, 112
// and 202 have no row there: the MPEG and FLIC rows carry only 113 and 203.
std::string_view ExtensionOfType(std::uint8_t typeCode) {
    switch (typeCode) {
        case 0: return ".raw";
        case 1: return ".bmp";
        case 2: return ".iff";
        case 3: return ".png";
        case 4: return ".gif";
        case 5: return ".wmf";
        case 6: return ".emf";
        case 7: return ".jpg";
        case 100: return ".mid";
        case 101: return ".voc";
        case 102: return ".wav";
        case 103: return ".669";
        case 104: return ".xm";
        case 105: return ".it";
        case 106: return ".s3m";
        case 111: return ".mp1";
        case 112: return ".mp2";
        case 113: return ".mp3";
        case 199: return "";
        case 200: return ".avi";
        case 201: return ".mov";
        case 202: return ".fli";
        case 203: return ".flc";
        case 204: return ".bik";
        default: return ".---";
    }
}

}  // namespace cvc::scanner
