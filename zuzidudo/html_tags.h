// The tags the HTML scanner knows: index, name, two-letter code and
// properties. Shared by the scanner and the generator of the tag-name image.
#pragma once

#include <cstdint>

enum THtmlTag : uint8_t {
    tagFONT = 0, tagBR = 1, tagP = 2, tagTD = 3, tagDIV = 4, tagSPAN = 5,
    tagB = 6, tagA = 7, tagTR = 8, tagIMG = 9, tagI = 10, tagTABLE = 11,
    tagO = 12, tagSTRONG = 13, tagBODY = 14, tagHTML = 15, tagHEAD = 16, tagMETA = 17,
    tagLI = 18, tagTBODY = 19, tagCENTER = 20, tagTITLE = 21, tagBLOCKQUOTE = 22, tagSMALL = 23,
    tagINPUT = 24, tagU = 25, tagSTYLE = 26, tagOPTION = 27, tagHR = 28, tagH4 = 29,
    tagUL = 30, tagEM = 31, tagLINK = 32, tagSUP = 33, tagMARQUEE = 34, tagAREA = 35,
    tagTT = 36, tagBIG = 37, tagFORM = 38, tagPARAM = 39, tagPRE = 40, tagDD = 41,
    tagH2 = 42, tagDT = 43, tagH1 = 44, tagSCRIPT = 45, tagH3 = 46, tagTH = 47,
    tagMAP = 48, tagSELECT = 49, tagBASE = 50, tagCOL = 51, tagOL = 52, tagEMBED = 53,
    tagOBJECT = 54, tagBGSOUND = 55, tagX = 56, tagDL = 57, tagS = 58, tagH5 = 59,
    tagLABEL = 60, tagSTRIKE = 61, tagNOBR = 62, tagIFRAME = 63, tagNOEMBED = 64, tagTEXTAREA = 65,
    tagNOSCRIPT = 66, tagH6 = 67, tagCOMMENT = 68, tagBASEFONT = 69, tagADDRESS = 70, tagCAPTION = 71,
    tagCODE = 72, tagBLINK = 73, tagLAYER = 74, tagMENU = 75, tagDIR = 76, tagXML = 77,
    tagPLAINTEXT = 78, tagFRAMESET = 79, tagSERVER = 80, tagILAYER = 81, tagISINDEX = 82, tagNOFRAMES = 83,
    tagNOLAYER = 84, tagAPPLET = 85, tagFRAME = 86, tagCOLOR = 87, tagCITE = 88, tagXMP = 89,
    tagKBD = 90, tagSUB = 91, tagVAR = 92, tagWBR = 93, tagCF = 94, tagTHEAD = 95,
    tagTFOOT = 96, tagID = 97, tagEMAIL = 98, tagABBR = 99, tagACRONYM = 100, tagBDO = 101,
    tagBUTTON = 102, tagCOLGROUP = 103, tagDEL = 104, tagDFN = 105, tagFIELDSET = 106, tagINS = 107,
    tagLEGEND = 108, tagOPTGROUP = 109, tagQ = 110, tagSAMP = 111, tagSPACER = 112, tagLISTING = 113,
    tagKEYGEN = 114, tagMULTICOL = 115, tagTEXT = 116, tagNone = 117
};
constexpr int kHtmlTagCount = 117;  // tagNone excluded

// Tag properties.
constexpr uint8_t tpContainer = 0x1;  // its end tag matters to the walker
constexpr uint8_t tpWordBreak = 0x2;  // it separates words

// Upper-case names; "O:*" and "X-" stand for their prefix rules; "" for none.
inline constexpr const char* HtmlTagNames[kHtmlTagCount + 1] = {
    "FONT", "BR", "P", "TD", "DIV", "SPAN", "B", "A", "TR", "IMG",
    "I", "TABLE", "O:*", "STRONG", "BODY", "HTML", "HEAD", "META", "LI", "TBODY",
    "CENTER", "TITLE", "BLOCKQUOTE", "SMALL", "INPUT", "U", "STYLE", "OPTION", "HR", "H4",
    "UL", "EM", "LINK", "SUP", "MARQUEE", "AREA", "TT", "BIG", "FORM", "PARAM",
    "PRE", "DD", "H2", "DT", "H1", "SCRIPT", "H3", "TH", "MAP", "SELECT",
    "BASE", "COL", "OL", "EMBED", "OBJECT", "BGSOUND", "X-", "DL", "S", "H5",
    "LABEL", "STRIKE", "NOBR", "IFRAME", "NOEMBED", "TEXTAREA", "NOSCRIPT", "H6", "COMMENT", "BASEFONT",
    "ADDRESS", "CAPTION", "CODE", "BLINK", "LAYER", "MENU", "DIR", "XML", "PLAINTEXT", "FRAMESET",
    "SERVER", "ILAYER", "ISINDEX", "NOFRAMES", "NOLAYER", "APPLET", "FRAME", "COLOR", "CITE", "XMP",
    "KBD", "SUB", "VAR", "WBR", "CF", "THEAD", "TFOOT", "ID", "EMAIL", "ABBR",
    "ACRONYM", "BDO", "BUTTON", "COLGROUP", "DEL", "DFN", "FIELDSET", "INS", "LEGEND", "OPTGROUP",
    "Q", "SAMP", "SPACER", "LISTING", "KEYGEN", "MULTICOL", "TEXT", ""
};
inline constexpr const char* HtmlTagCodes[kHtmlTagCount + 1] = {
    "FT", "BR", "P", "TD", "DV", "SP", "B", "A", "TR", "IM",
    "I", "TA", "XO", "SG", "BO", "HT", "HD", "MT", "LI", "TB",
    "CE", "TI", "BQ", "SM", "IN", "U", "ST", "OP", "HR", "H4",
    "UL", "EM", "LK", "SU", "MQ", "AR", "TT", "BG", "FO", "PA",
    "PR", "DD", "H2", "DT", "H1", "SC", "H3", "TH", "MA", "SE",
    "BA", "CL", "OL", "EB", "OB", "BS", "X", "DL", "S", "H5",
    "LB", "SK", "NB", "IF", "NE", "XA", "NS", "H6", "CM", "BF",
    "AD", "CA", "CD", "BL", "LA", "ME", "DI", "XL", "PT", "FS",
    "SV", "IL", "II", "NF", "NL", "AP", "FR", "CO", "CI", "XM",
    "KB", "SB", "VA", "WB", "CF", "TE", "TF", "ID", "EL", "AB",
    "AC", "BD", "BU", "CG", "DE", "DF", "FD", "IS", "LE", "OG",
    "Q", "SA", "SR", "LG", "KG", "MC", "TX", "NO"
};
inline constexpr uint8_t HtmlTagProps[kHtmlTagCount + 1] = {
    1, 2, 3, 3, 3, 1, 1, 1, 3, 2, 1, 3, 3, 1, 3, 2, 3, 2, 3, 3,
    3, 3, 3, 1, 2, 1, 3, 3, 2, 3, 3, 1, 3, 1, 3, 2, 3, 1, 3, 2,
    1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3, 3, 1, 3,
    3, 1, 3, 3, 3, 3, 3, 3, 1, 2, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3,
    3, 3, 2, 3, 3, 3, 2, 1, 1, 3, 3, 3, 3, 2, 3, 3, 3, 1, 1, 1,
    1, 1, 3, 3, 1, 1, 3, 1, 3, 3, 3, 1, 2, 1, 2, 3, 0, 0
};
