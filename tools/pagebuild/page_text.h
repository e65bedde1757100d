#pragma once
// The text form of a page: what tests, samples and authors write by hand,
// turned into the component tree that page_writer.h writes as a page file.
//
//   object Welcome: TWelcomeForm          // "inherited" and "inline" too;
//     Caption = 'Welcome to '#39'Acme'#39  //   "[3]" after the class gives a
//     ClientWidth = 462                    //   child position
//     Font.Style = [fsBold]
//     Memo1.Lines.Strings = ('one' 'two')  // a list of values
//     Picture.Data = {0A 1B 2C}            // binary data in hexadecimal
//     Columns = <item Caption = 'x' end item [4] Width = 9 end>
//     OnShow = FormShow                    // identifiers, True, False, nil
//     object Next: TButton
//       Tag = 1
//     end
//   end
//
// Strings are quoted with ', a doubled '' inside; #13 or #$0D adds a byte;
// parts next to each other or joined by + make one string. A string of more
// than 255 bytes is written as a long string. Integers take the smallest
// width that holds them ("$FF" is hexadecimal), numbers with a point or an
// exponent are extended. A type can be forced with a % prefix: %int8 %int16
// %int32 %int64 %extended %single %double %currency %date %string %lstring
// %wide %utf8 %ident %binary and %null (a value of type Null). "//" starts a
// comment to the end of the line.

#include <stdexcept>
#include <string>
#include <string_view>

#include "setup/wizard/pages/page_stream.h"

namespace tools::pagebuild {

/// A fault of the text form; the message names the line.
class PageTextError : public std::runtime_error {
 public:
  PageTextError(int line, const std::string& message);
  int line() const { return line_; }

 private:
  int line_;
};

setup::wizard::StreamComponent parsePageText(std::string_view text);

/// parsePageText, then writePageFile.
std::string buildPageFile(std::string_view text, std::string_view resourceName = {});

}  // namespace tools::pagebuild
