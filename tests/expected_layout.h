// The register line's columns as the front end writes them, written down
// apart from the tool's own table so that the tests can check it: title,
// width, and whether the field becomes a label. Fields lie end to end from
// offset 0.
#pragma once

struct Expected_Column {
  const char* title;
  int width;
  bool text;
};

constexpr Expected_Column kColumns[25] = {
    {"N.R.P.  ", 11, true},  {"CVE.UBI.", 17, true},  {"N.S.S.  ", 11, true},
    {"NOMBRE  ", 50, true},  {"D.C.M.  ", 2, false},  {"D.I.M.  ", 2, false},
    {"D.A.M.  ", 2, false},  {"C.F.    ", 13, false}, {"E.X.    ", 13, false},
    {"P.D.    ", 13, false}, {"G.M.P.  ", 13, false}, {"R.T.    ", 13, false},
    {"I.V.    ", 13, false}, {"GUARD.  ", 13, false}, {"D.C.B.  ", 2, false},
    {"D.I.B.  ", 2, false},  {"D.A.B.  ", 2, false},  {"RETIRO  ", 13, false},
    {"C Y V   ", 13, false}, {"APO.VOL.", 13, false}, {"APO.PAT.", 13, false},
    {"AMORTIZ.", 13, false}, {"S.D.I.  ", 13, false}, {"CREDITO ", 10, true},
    {"VAL-DSC ", 12, false},
};
