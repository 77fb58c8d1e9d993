#pragma once
#include <cstdint>
#include <string>

#include "testkit/byte_writer.h"

// One small archive of each of the walked and chained formats: a file in the
// root and, where the format has folders, one in a folder.
namespace cvc::testkit {

inline ByteWriter MinimalTribesVol() {
    const std::string table = std::string("a.txt") + '\0' + "dir\\b.txt" + '\0';
    ByteWriter w;
    w.Text("PVOL").I32(8).Text("vols").I32(static_cast<std::int32_t>(table.size())).Text(table);
    w.Text("voli").I32(34).U32(0).I32(0).I32(0).I32(1).U8(0).U32(0).I32(6).I32(0).I32(2).U8(0);
    return w;
}

inline ByteWriter MinimalEarthSiege2Vol() {
    ByteWriter w;
    w.Text("VOLN").Fill(6).I16(5).Text(std::string("dir\\") + '\0').I16(2).Fill(4);
    w.Fixed("a.txt", 12).U8(0).U8(1).I32(59).Fixed("b.txt", 12).U8(0).U8(0).I32(70);
    w.Fill(25, 'd');
    return w;
}

inline ByteWriter MinimalWormsDir() {
    ByteWriter w;
    w.Text("DIR\x1A").I32(0).I32(52).Fill(40, 'd').Fill(4104);
    w.I32(12).I32(10).ZText("a.txt").I32(22).I32(5).ZText("gfx\\b.img");
    w.PatchU32(4, static_cast<std::uint32_t>(w.Size()));
    return w;
}

// The unnamed root node (at 28) points at one file record at T = 40.
inline ByteWriter MinimalRealmystDni() {
    ByteWriter w;
    w.Text("Dirt").I32(0).I32(0).I32(40).Fill(12);
    w.I32(60).I32(1).I32(40);
    w.I32(61).I32(0).I32(1).I32(67).I32(0);
    w.U8(0).ZText("a.txt").Text("A");
    return w;
}

inline ByteWriter MinimalBlackWhiteSad() {
    ByteWriter w;
    w.Text("LiOnHeAd").Fixed("LHAudioWaveData", 32).I32(4).Text("wave");
    w.Fixed("LHAudioBankSampleTable", 32).I32(1284).I32(0);
    w.Fixed("a.wav", 260).I32(0).I32(0).I32(1).I32(0).Fill(364);
    w.Fixed("snd\\b.wav", 260).I32(0).I32(0).I32(3).I32(1).Fill(364);
    return w;
}

inline ByteWriter MinimalFinalFantasy8Pak() {
    ByteWriter w;
    w.Text("F8P").Fill(5, 0xEE).Text("BIKi").I32(2).Text("hh").Text("BIKi").I32(1).Text("l").Fill(8);
    return w;
}

}  // namespace cvc::testkit
