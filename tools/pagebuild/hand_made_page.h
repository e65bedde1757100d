#pragma once
// A page file written byte by byte by hand, and its text form: the writer
// must produce it, and the reader must read it back.

namespace tools::pagebuild {

// A welcome page with a caption, a 16-bit tag and an inherited button at
// child position 2 whose Enabled is False, written out by hand.
inline const unsigned char kHandMade[] = {
    0xFF, 0x0A, 0x00,                                // form resource of raw data
    'W', 'E', 'L', 'C', 'O', 'M', 'E', 0x00,        // its name
    0x30, 0x10,                                      // flags
    0x49, 0x00, 0x00, 0x00,                          // size of the stream: 73
    'T', 'P', 'F', '0',                              //
    12, 'T', 'W', 'e', 'l', 'c', 'o', 'm', 'e', 'F', 'o', 'r', 'm',  // class
    7, 'W', 'e', 'l', 'c', 'o', 'm', 'e',            // name
    7, 'C', 'a', 'p', 't', 'i', 'o', 'n', 6, 2, 'H', 'i',  // Caption = 'Hi'
    3, 'T', 'a', 'g', 3, 0x2C, 0x01,                 // Tag = 300 (Int16)
    0,                                               // end of the root's properties
    0xF3, 2, 2,                                      // inherited, child position Int8 2
    7, 'T', 'B', 'u', 't', 't', 'o', 'n', 4, 'N', 'e', 'x', 't',
    7, 'E', 'n', 'a', 'b', 'l', 'e', 'd', 8,         // Enabled = False
    0,                                               // end of Next's properties
    0,                                               // end of Next's children
    0,                                               // end of the root's children
};

inline const char kHandMadeText[] = R"(
object Welcome: TWelcomeForm
  Caption = 'Hi'
  Tag = 300
  inherited Next: TButton [2]
    Enabled = False
  end
end
)";

}  // namespace tools::pagebuild
