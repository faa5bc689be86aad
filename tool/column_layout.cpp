#include "column_layout.h"

#include <cstring>

namespace {
constexpr Field_Kind T = Field_Kind::Text;
constexpr Field_Kind N = Field_Kind::Number;
constexpr std::size_t kTitleWidth = 8;
}  // namespace

const std::array<Register_Field, Column_Count> Register_Fields = {{
    {"N.R.P.  ", T, 0, 11},   // employer registration
    {"CVE.UBI.", T, 11, 17},  // location code
    {"N.S.S.  ", T, 28, 11},  // social security number
    {"NOMBRE  ", T, 39, 50},  // name
    {"D.C.M.  ", N, 89, 2},   // days contributed, month
    {"D.I.M.  ", N, 91, 2},   // days of incapacity, month
    {"D.A.M.  ", N, 93, 2},   // days of absence, month
    {"C.F.    ", N, 95, 13},  // fixed fee
    {"E.X.    ", N, 108, 13}, // excess fee
    {"P.D.    ", N, 121, 13}, // cash benefits
    {"G.M.P.  ", N, 134, 13}, // pensioners' medical expenses
    {"R.T.    ", N, 147, 13}, // work risks
    {"I.V.    ", N, 160, 13}, // disability and life
    {"GUARD.  ", N, 173, 13}, // day care and social benefits
    {"D.C.B.  ", N, 186, 2},  // days contributed, two months
    {"D.I.B.  ", N, 188, 2},  // days of incapacity, two months
    {"D.A.B.  ", N, 190, 2},  // days of absence, two months
    {"RETIRO  ", N, 192, 13}, // retirement
    {"C Y V   ", N, 205, 13}, // unemployment at advanced age and old age
    {"APO.VOL.", N, 218, 13}, // voluntary contributions
    {"APO.PAT.", N, 231, 13}, // employer's housing-fund contribution
    {"AMORTIZ.", N, 244, 13}, // housing credit repayment
    {"S.D.I.  ", N, 257, 13}, // integrated daily wage
    {"CREDITO ", T, 270, 10}, // housing credit number
    {"VAL-DSC ", N, 280, 12}, // value of the credit discount
}};

void Fill_Title_Table(Title_Table& Etiqueta) {
  for (std::size_t c = 0; c < Etiqueta.size(); ++c) {
    Etiqueta[c].fill('\0');
    std::memcpy(Etiqueta[c].data(), Register_Fields[c].szTitle, kTitleWidth);
  }
}

void Write_Title_Row(Worksheet_Output& out, const Title_Table& Etiqueta) {
  for (WORD wColumn = 0; wColumn < Column_Count; ++wColumn) {
    Write_Label_Cell(out, wColumn, 0, Etiqueta[wColumn].data());
  }
}
