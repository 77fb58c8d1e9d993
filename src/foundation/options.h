#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cvc::foundation {

// The sub-keys below SettingsKey that hold the user's settings.
enum class Subkey { StartUp, Options, Windows, Paths, Association };
std::string SubkeyPath(Subkey subkey);  // SettingsKey + "\Options", ...

// How a stored text becomes a value. Every setting has one reading; the
// options window also uses it to pick the control that shows the value.
enum class Reading {
    Text,     // the text as stored
    Integer,  // the leading decimal integer ("12abc" 12, "abc" 0)
    Decimal,  // a decimal number with a fraction; as a whole number rounded half to even
    Flag,     // the leading integer, on when it is not 0
};

// One value of the settings store with the default its readers pass.
struct Setting {
    Subkey subkey;
    std::string_view name;
    std::string_view fallback;
    Reading reading;

    std::string KeyPath() const { return SubkeyPath(subkey); }
    std::string Text() const;
    // For the few readers whose default depends on the run (the current
    // folder, a detected program) or differs from the usual one.
    std::string Text(std::string_view fallbackNow) const;
    // The number by the setting's reading (Text reads as Integer).
    std::int64_t Number() const;
    std::int64_t Number(std::string_view fallbackNow) const;
    // The unrounded value of a Decimal setting, for a test against one exact number.
    double Decimal() const;
    bool On() const { return Number() != 0; }

    void Write(std::string_view text) const;
    void WriteNumber(std::int64_t value) const;
    void WriteFlag(bool on) const { Write(on ? "1" : "0"); }
    void Delete() const;  // the value is gone; a missing value is no error
};

// The two number readings of stored texts. Neither accepts hexadecimal,
// infinities or NaN; text that does not begin with a number reads 0.
std::int64_t LenientNumber(std::string_view text);
double LenientDecimal(std::string_view text);
std::int64_t RoundedDecimal(std::string_view text);  // LenientDecimal rounded half to even

// The catalogue: each setting once. A new setting is one line here, named as
// its value; a window's table of controls refers to these by address.
namespace settings {
using enum Subkey;
using enum Reading;

inline constexpr Setting Version{StartUp, "Version", "", Text};  // written at each start
inline constexpr Setting LastTimeExec{StartUp, "LastTimeExec", "", Text};
inline constexpr Setting LastDateExec{StartUp, "LastDateExec", "", Text};
inline constexpr Setting Language{StartUp, "Language", "", Text};  // "*": the built-in French texts

inline constexpr Setting ShowSplash{Options, "ShowSplash", "2", Integer};  // 2: first run
inline constexpr Setting NoSearchSound{Options, "NoSearchSound", "0", Flag};
inline constexpr Setting NoSkin{Options, "NoSkin", "0", Flag};
inline constexpr Setting SavePos{Options, "SavePos", "1", Flag};
inline constexpr Setting FullRowSelect{Options, "FullRowSelect", "0", Flag};
inline constexpr Setting ElseOpen{Options, "ElseOpen", "1", Decimal};  // on only when exactly 1
inline constexpr Setting ElseSift{Options, "ElseSift", "0", Decimal};
inline constexpr Setting LastDir{Options, "LastDir", "1", Flag};
inline constexpr Setting BufferLen{Options, "BufferLen", "4096", Integer};
inline constexpr Setting BufferDefault{Options, "BufferDefault", "1", Text};  // "1": blocks of 4096, whatever BufferLen says
// The MPEG audio detector's options: version-and-layer boxes, limits, switches.
inline constexpr Setting SKF_MP101{Options, "SKF_MP101", "0", Decimal};
inline constexpr Setting SKF_MP102{Options, "SKF_MP102", "0", Decimal};
inline constexpr Setting SKF_MP103{Options, "SKF_MP103", "1", Decimal};
inline constexpr Setting SKF_MP201{Options, "SKF_MP201", "0", Decimal};
inline constexpr Setting SKF_MP202{Options, "SKF_MP202", "0", Decimal};
inline constexpr Setting SKF_MP203{Options, "SKF_MP203", "1", Decimal};
inline constexpr Setting SKF_MP251{Options, "SKF_MP251", "0", Decimal};
inline constexpr Setting SKF_MP252{Options, "SKF_MP252", "0", Decimal};
inline constexpr Setting SKF_MP253{Options, "SKF_MP253", "1", Decimal};
inline constexpr Setting SKF_MPAFrmMin{Options, "SKF_MPAFrmMin", "1", Decimal};
inline constexpr Setting SKF_MPAFrmMinValue{Options, "SKF_MPAFrmMinValue", "20", Text};
inline constexpr Setting SKF_MPAFrmMax{Options, "SKF_MPAFrmMax", "0", Decimal};
inline constexpr Setting SKF_MPAFrmMaxValue{Options, "SKF_MPAFrmMaxValue", "30000", Text};
inline constexpr Setting SKF_MPASizeMin{Options, "SKF_MPASizeMin", "1", Decimal};
inline constexpr Setting SKF_MPASizeMinValue{Options, "SKF_MPASizeMinValue", "2048", Text};
inline constexpr Setting SKF_MPASizeMax{Options, "SKF_MPASizeMax", "0", Decimal};
inline constexpr Setting SKF_MPASizeMaxValue{Options, "SKF_MPASizeMaxValue", "30000000", Text};
inline constexpr Setting SKF_MPAVBR{Options, "SKF_MPAVBR", "1", Decimal};
inline constexpr Setting SKF_MPATAG{Options, "SKF_MPATAG", "1", Decimal};
// The scanner window: the first-use notice ("0": not accepted yet), the ticked
// kinds (Sift_ + the item's text, in the order of the kinds), the former names
// of two of them, and the SKF file's options.
inline constexpr Setting Siftrake{Options, "Siftrake", "0", Integer};
inline constexpr Setting SiftKinds[] = {{Options, "Sift_AVI", "0", Text},  {Options, "Sift_BIK", "0", Text},
                                        {Options, "Sift_FLIC", "0", Text}, {Options, "Sift_MOV", "0", Text},
                                        {Options, "Sift_BMP", "0", Text},  {Options, "Sift_EMF", "0", Text},
                                        {Options, "Sift_GIF", "0", Text},  {Options, "Sift_IFF", "0", Text},
                                        {Options, "Sift_JPEG", "0", Text}, {Options, "Sift_PNG", "0", Text},
                                        {Options, "Sift_WMF", "0", Text},  {Options, "Sift_669", "0", Text},
                                        {Options, "Sift_IT", "0", Text},   {Options, "Sift_MIDI", "0", Text},
                                        {Options, "Sift_MPGa", "0", Text}, {Options, "Sift_S3M", "0", Text},
                                        {Options, "Sift_VOC", "0", Text},  {Options, "Sift_WAVE", "0", Text},
                                        {Options, "Sift_XM", "0", Text}};
inline constexpr Setting Sift_LBM{Options, "Sift_LBM", "", Text};  // now Sift_IFF
inline constexpr Setting Sift_WAV{Options, "Sift_WAV", "", Text};  // now Sift_WAVE
inline constexpr Setting CreerSKF{Options, "CreerSKF", "0", Integer};
inline constexpr Setting SKFi_Version{Options, "SKFi_Version", "1", Integer};
inline constexpr Setting SKFi_Info_Title{Options, "SKFi_Info_Title", "", Text};
inline constexpr Setting SKFi_Info_Author{Options, "SKFi_Info_Author", "", Text};
inline constexpr Setting SKFi_Info_URL{Options, "SKFi_Info_URL", "", Text};
inline constexpr Setting SKFi_Sec{Options, "SKFi_Sec", "0", Integer};
inline constexpr Setting SKFi_SecLvl{Options, "SKFi_SecLvl", "1", Integer};
inline constexpr Setting TmpDefault{Options, "TmpDefault", "1", Flag};
inline constexpr Setting OpenFileDefault{Options, "OpenFileDefault", "0", Flag};
// "NO" until the first-run notice is answered; the number 1 switches editing off.
inline constexpr Setting DisableCreate{Options, "DisableCreate", "1", Integer};
inline constexpr Setting PreviewEnable{Options, "PreviewEnable", "1", Integer};  // on only when exactly 1
inline constexpr Setting PreviewART{Options, "PreviewART", "1", Flag};
inline constexpr Setting PreviewBMP{Options, "PreviewBMP", "1", Flag};
inline constexpr Setting PreviewGIF{Options, "PreviewGIF", "1", Flag};
inline constexpr Setting PreviewJPG{Options, "PreviewJPG", "1", Flag};
inline constexpr Setting PreviewWAD{Options, "PreviewWAD", "1", Flag};
inline constexpr Setting NumRecent{Options, "NumRecent", "3", Integer};
inline constexpr Setting AssVerif{Options, "AssVerif", "0", Integer};  // on only when exactly 1
inline constexpr Setting AssIconExt{Options, "AssIconExt", "0", Flag};
inline constexpr Setting AssIcon{Options, "AssIcon", "", Text};
inline constexpr Setting AssText{Options, "AssText", "", Text};  // written, never read
inline constexpr Setting AssTextChg{Options, "AssTextChg", "", Text};  // written, never read
inline constexpr Setting ExplorerAdd{Options, "ExplorerAdd", "1", Flag};
inline constexpr Setting Srch_String{Options, "Srch_String", "", Text};
inline constexpr Setting Srch_CaseSensitive{Options, "Srch_CaseSensitive", "0", Decimal};
inline constexpr Setting Create{Options, "Create", "1", Integer};  // 2: from a folder
inline constexpr Setting Create_SubDir{Options, "Create_SubDir", "0", Flag};
inline constexpr Setting Ajouter{Options, "Ajouter", "1", Integer};  // 2: from a folder
inline constexpr Setting Ajouter_SubDir{Options, "Ajouter_SubDir", "0", Flag};
inline constexpr Setting LH_Mode{Options, "LH_Mode", "0", Integer};
inline constexpr Setting LH_SubDir{Options, "LH_SubDir", "1", Flag};
inline constexpr Setting LH_Sort{Options, "LH_Sort", "0", Integer};
inline constexpr Setting LH_SortReverse{Options, "LH_SortReverse", "0", Flag};
inline constexpr Setting LT_Path{Options, "LT_Path", "1", Flag};
inline constexpr Setting LT_Raw{Options, "LT_Raw", "0", Flag};
inline constexpr Setting LT_Size{Options, "LT_Size", "1", Flag};
inline constexpr Setting LT_Pos{Options, "LT_Pos", "1", Flag};
inline constexpr Setting LT_DataX{Options, "LT_DataX", "0", Flag};
inline constexpr Setting LT_DataY{Options, "LT_DataY", "0", Flag};
inline constexpr Setting LT_Head{Options, "LT_Head", "1", Flag};
inline constexpr Setting LT_SubDir{Options, "LT_SubDir", "1", Flag};
inline constexpr Setting LT_Mode{Options, "LT_Mode", "0", Integer};

// Addresses of the About window's links and of the update description.
inline constexpr Setting ContactAddress{Options, "ContactAddress", "cratemax@corvid-software.invalid", Text};
inline constexpr Setting HomePage{Options, "HomePage", "http://www.corvid-software.invalid/cvc4.php3", Text};
inline constexpr Setting PrivatePage{Options, "PrivatePage", "http://www.corvid-software.invalid/private.php3?program=cvc4", Text};
inline constexpr Setting UpdateURL{Options, "UpdateURL", "http://update.corvid-software.invalid/cvc4.cvu", Text};

inline constexpr Setting Main_X{Windows, "Main_X", "0", Integer};  // twips; 0 centres on that axis
inline constexpr Setting Main_Y{Windows, "Main_Y", "0", Integer};
inline constexpr Setting Main_W{Windows, "Main_W", "0", Integer};
inline constexpr Setting Main_H{Windows, "Main_H", "0", Integer};
inline constexpr Setting Main_S{Windows, "Main_S", "0", Integer};  // 2 maximized, 0 normal
inline constexpr Setting Main_Bar{Windows, "Main_Bar", "0", Integer};
inline constexpr Setting Main_BarV{Windows, "Main_BarV", "0", Integer};
// The entry list's column widths in twips; -1 keeps the designed width.
inline constexpr Setting Main_LstContent_W[] = {{Windows, "Main_LstContent_P1_W", "-1", Integer},
                                                {Windows, "Main_LstContent_P2_W", "-1", Integer},
                                                {Windows, "Main_LstContent_P3_W", "-1", Integer},
                                                {Windows, "Main_LstContent_P4_W", "-1", Integer}};
inline constexpr Setting Config_X{Windows, "Config_X", "0", Integer};
inline constexpr Setting Config_Y{Windows, "Config_Y", "0", Integer};
inline constexpr Setting Sift_X{Windows, "Sift_X", "0", Integer};  // twips; 0 keeps the centred place
inline constexpr Setting Sift_Y{Windows, "Sift_Y", "0", Integer};

inline constexpr Setting TmpPath{Paths, "TmpPath", "", Text};
inline constexpr Setting DEFPrg{Paths, "DEFPrg", "", Text};
inline constexpr Setting LastOpenFile{Paths, "LastOpenFile", "", Text};
inline constexpr Setting LastExtract{Paths, "LastExtract", "", Text};
inline constexpr Setting LastSift{Paths, "LastSift", "", Text};
inline constexpr Setting LastIcon{Paths, "LastIcon", "", Text};
inline constexpr Setting LastKPal{Paths, "LastKPal", "", Text};
inline constexpr Setting ConvertDir{Paths, "ConvertDir", "", Text};
inline constexpr Setting ConvertMDir{Paths, "ConvertMDir", "", Text};
inline constexpr Setting LastCreate{Paths, "LastCreate", "", Text};
inline constexpr Setting LastCreateFileSource{Paths, "LastCreateFileSource", "", Text};
inline constexpr Setting LastCreateDirSource{Paths, "LastCreateDirSource", "", Text};
inline constexpr Setting LastAddFileSource{Paths, "LastAddFileSource", "", Text};
inline constexpr Setting LastAddDirSource{Paths, "LastAddDirSource", "", Text};
inline constexpr Setting ListHTMLDir{Paths, "ListHTMLDir", "", Text};
inline constexpr Setting ListTXTDir{Paths, "ListTXTDir", "", Text};
// The recent archives, slot 1 the most recent; an empty text is an empty slot.
inline constexpr Setting Recent[] = {{Paths, "Recent1", "", Text}, {Paths, "Recent2", "", Text},
                                     {Paths, "Recent3", "", Text}, {Paths, "Recent4", "", Text},
                                     {Paths, "Recent5", "", Text}, {Paths, "Recent6", "", Text},
                                     {Paths, "Recent7", "", Text}, {Paths, "Recent8", "", Text},
                                     {Paths, "Recent9", "", Text}, {Paths, "Recent10", "", Text}};

// One value per extension, named by the extension in upper case: "1" when it
// is associated with the program. The name must outlive the setting.
constexpr Setting AssociationOf(std::string_view upperExtension) {
    return {Subkey::Association, upperExtension, "0", Reading::Text};
}
}  // namespace settings

}  // namespace cvc::foundation
