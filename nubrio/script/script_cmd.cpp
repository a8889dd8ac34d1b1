// The cmd statement: one sub-command per controller function. Each reads its
// parameters, calls the function through the panel's command wrapper, stores
// the result in stat and lets the script go on, whatever the controller
// answered. Only a parameter error, a driver that does not start and a failed
// register read stop the script.
#include "log_format.h"
#include "script_action.h"
#include "script_owner.h"

namespace nubrio {

// The words of the controller functions, compared ignoring case.
// Some syntax error texts have "in" before the quoted sub-command and some
// do not; they are the texts operators know.
const CScriptAction::SubCommand CScriptAction::kSubCommands[] = {
    {"driverstart", &CScriptAction::CmdDriverStart, true},
    {"driverstop", &CScriptAction::CmdDriverStop, true},
    {"driverclose", &CScriptAction::CmdDriverClose, true},
    {"setserialmode", &CScriptAction::CmdSetSerialMode, true},
    {"setcallbackasync", &CScriptAction::CmdSetCallbackAsync, true},
    {"init", &CScriptAction::CmdInit, true},
    {"setsystemstate", &CScriptAction::CmdSetSystemState, false},
    {"getsystemstate", &CScriptAction::CmdGetSystemState, true},
    {"setboundarycheck", &CScriptAction::CmdSetBoundaryCheck, true},
    {"setreportperiod", &CScriptAction::CmdSetReportPeriod, false},
    {"getreportperiod", &CScriptAction::CmdGetReportPeriod, true},
    {"settouchmaxnum", &CScriptAction::CmdSetTouchMaxNum, true},
    {"gettouchmaxnum", &CScriptAction::CmdGetTouchMaxNum, true},
    {"setparamextractid", &CScriptAction::CmdSetParamExtractId, false},
    {"getparamextractid", &CScriptAction::CmdGetParamExtractId, true},
    {"getversion", &CScriptAction::CmdGetVersion, true},
    {"writereg", &CScriptAction::CmdWriteReg, false},
    {"readreg", &CScriptAction::CmdReadReg, false},
    {"reset", &CScriptAction::CmdReset, false},
    {"oscstart", &CScriptAction::CmdOscStart, false},
};

int CScriptAction::Cmd(CLexer& lex) {
  if (const CLexString* word = lex.Next()) {
    for (const SubCommand& s : kSubCommands)
      if (EqualsIgnoreCase(word->text, s.word)) {
        const std::string error =
            Format("Syntax error %s'cmd %s' command.", s.error_says_in ? "in " : "", s.word);
        return (this->*s.run)(lex, error.c_str());
      }
  }
  ReportError("Syntax error in 'cmd' command.");
  return -1;
}

bool CScriptAction::ReadInts(CLexer& lex, const char* err, std::initializer_list<int32_t*> out) {
  for (int32_t* v : out) {
    if (!GetIntValue(lex, *v)) {
      ReportError("%s", err);
      return false;
    }
  }
  return true;
}

bool CScriptAction::NoMoreWords(CLexer& lex, const char* err) {
  if (lex.PeekKind() == -1) return true;
  ReportError("%s", err);
  return false;
}

int CScriptAction::Done(int32_t result) {
  SetIntVar("stat", result);
  return 0;
}

int CScriptAction::CmdDriverStart(CLexer& lex, const char* err) {
  if (!NoMoreWords(lex, err)) return -1;
  int32_t rc = Wrapper().DriverStart();
  if (rc != CMD_SUCCESS) return -1;  // nothing can follow without a driver; the log shows why
  return Done(rc);
}

int CScriptAction::CmdDriverStop(CLexer& lex, const char* err) {
  return NoMoreWords(lex, err) ? Done(Wrapper().DriverStop()) : -1;
}

int CScriptAction::CmdDriverClose(CLexer& lex, const char* err) {
  return NoMoreWords(lex, err) ? Done(Wrapper().DriverClose()) : -1;
}

int CScriptAction::CmdSetSerialMode(CLexer& lex, const char* err) {
  int32_t mode;
  if (!ReadInts(lex, err, {&mode}) || !NoMoreWords(lex, err)) return -1;
  int32_t rc = Wrapper().SetSerialMode(mode);
  if (rc == CMD_SUCCESS && owner_) owner_->SetSerialMode(mode);
  return Done(rc);
}

int CScriptAction::CmdSetCallbackAsync(CLexer& lex, const char* err) {
  if (!NoMoreWords(lex, err)) return -1;
  int32_t rc = Wrapper().SetCallbackAsyncMes(&CScriptAction::OnAsyncMes, this);
  MarkCallbackRegistered();
  return Done(rc);
}

int CScriptAction::CmdInit(CLexer& lex, const char* err) {
  int32_t a, b, c;
  if (!ReadInts(lex, err, {&a, &b, &c}) || !NoMoreWords(lex, err)) return -1;
  return Done(Wrapper().Init(static_cast<uint16_t>(a), static_cast<uint16_t>(b), c));
}

int CScriptAction::CmdSetSystemState(CLexer& lex, const char* err) {
  int32_t a, b, c;
  if (!ReadInts(lex, err, {&a, &b, &c}) || !NoMoreWords(lex, err)) return -1;
  return Done(Wrapper().SetSystemState(a, b, static_cast<uint16_t>(c)));
}

int CScriptAction::CmdGetSystemState(CLexer& lex, const char* err) {
  return NoMoreWords(lex, err) ? Done(Wrapper().GetSystemState()) : -1;
}

int CScriptAction::CmdSetBoundaryCheck(CLexer& lex, const char* err) {
  int32_t v;
  if (!ReadInts(lex, err, {&v}) || !NoMoreWords(lex, err)) return -1;
  return Done(Wrapper().SetBoundaryCheck(v));
}

int CScriptAction::CmdSetReportPeriod(CLexer& lex, const char* err) {
  int32_t a, b, c;
  if (!ReadInts(lex, err, {&a, &b, &c}) || !NoMoreWords(lex, err)) return -1;
  return Done(Wrapper().SetReportPeriod(a, b, c));
}

int CScriptAction::CmdGetReportPeriod(CLexer& lex, const char* err) {
  return NoMoreWords(lex, err) ? Done(Wrapper().GetReportPeriod()) : -1;
}

int CScriptAction::CmdSetTouchMaxNum(CLexer& lex, const char* err) {
  int32_t n;
  if (!ReadInts(lex, err, {&n}) || !NoMoreWords(lex, err)) return -1;
  return Done(Wrapper().SetTouchIdMaxNum(static_cast<uint8_t>(n)));
}

int CScriptAction::CmdGetTouchMaxNum(CLexer& lex, const char* err) {
  return NoMoreWords(lex, err) ? Done(Wrapper().GetTouchIdMaxNum()) : -1;
}

// 18 script values onto the 17 arguments: the twelfth value must be a real but
// is not passed; the thirteenth is PYOFF and the fourteenth PXOFF.
int CScriptAction::CmdSetParamExtractId(CLexer& lex, const char* err) {
  constexpr int kValues = 18;
  static const bool kReal[kValues] = {true,  true,  true,  true,  false, false,
                                      false, false, false, true,  true,  true,
                                      true,  true,  false, false, true,  true};
  double r[kValues] = {};
  int32_t n[kValues] = {};
  for (int i = 0; i < kValues; ++i) {
    bool ok = kReal[i] ? GetRealValue(lex, r[i]) : GetIntValue(lex, n[i]);
    if (!ok) {
      ReportError("%s", err);
      return -1;
    }
  }
  if (!NoMoreWords(lex, err)) return -1;
  ParamExtId p;
  p.coord_s = r[0];
  p.coord_d = r[1];
  p.max_dis = r[2];
  p.jitter_th = r[3];
  p.appcx = static_cast<uint8_t>(n[4]);
  p.appcy = static_cast<uint8_t>(n[5]);
  p.smoothing = static_cast<uint8_t>(n[6]);
  p.xth = static_cast<uint8_t>(n[7]);
  p.yth = static_cast<uint8_t>(n[8]);
  p.xa = r[9];
  p.ya = r[10];
  p.pyoff = r[12];
  p.pxoff = r[13];
  p.thmax = static_cast<uint16_t>(n[14]);
  p.kp = static_cast<uint16_t>(n[15]);
  p.a = r[16];
  p.b = r[17];
  return Done(Wrapper().SetParamExtId(p));
}

int CScriptAction::CmdGetParamExtractId(CLexer& lex, const char* err) {
  return NoMoreWords(lex, err) ? Done(Wrapper().GetParamExtId()) : -1;
}

int CScriptAction::CmdGetVersion(CLexer& lex, const char* err) {
  return NoMoreWords(lex, err) ? Done(Wrapper().GetVersion()) : -1;
}

int CScriptAction::CmdWriteReg(CLexer& lex, const char* err) {
  int32_t a, b, c;
  if (!ReadInts(lex, err, {&a, &b, &c})) return -1;
  return Done(Wrapper().WriteReg(static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                 static_cast<uint8_t>(c)));
}

// readreg a b: a plain read. readreg a b expected: the expected value goes to
// LPC_READ_REGISTER_VALUE and the byte read is compared with it. In SPI(LPC)
// mode the value arrives later as a register report, which the asynchronous
// handler compares, so only an outright failure stops the script there.
int CScriptAction::CmdReadReg(CLexer& lex, const char* err) {
  int32_t a, b, expected;
  if (!ReadInts(lex, err, {&a, &b})) return -1;
  auto bank = static_cast<uint8_t>(a), reg = static_cast<uint8_t>(b);
  if (lex.PeekKind() == -1 || !GetIntValue(lex, expected)) {
    int32_t rc = Wrapper().ReadReg(bank, reg);
    if (rc != CMD_SUCCESS) {
      ReportError("Read failed!!");
      return -1;
    }
    return Done(rc);
  }
  SetIntVar("LPC_READ_REGISTER_VALUE", expected);
  int32_t rc = Wrapper().ReadRegCompare(bank, reg, static_cast<uint8_t>(expected));
  bool lpc = owner_ && owner_->SerialMode() == CMD_SERIAL_SPI_LPC;
  if (lpc ? rc == CMD_FAILURE : rc != CMD_SUCCESS) {
    ReportError("Read data is incorrect!!");
    return -1;
  }
  return Done(rc);
}

int CScriptAction::ZeroOrOne(CLexer& lex, const char* err, const char* invalid, int32_t& v) {
  if (!ReadInts(lex, err, {&v})) return -1;
  if (v != 0 && v != 1) {
    ReportError("%s", invalid);
    return -1;
  }
  return 0;
}

int CScriptAction::CmdReset(CLexer& lex, const char* err) {
  int32_t v;
  if (ZeroOrOne(lex, err, "Invalid value of parameter 'cmd reset' command.", v) != 0) return -1;
  return Done(Wrapper().Reset(v));
}

int CScriptAction::CmdOscStart(CLexer& lex, const char* err) {
  int32_t v;
  if (ZeroOrOne(lex, err, "Invalid value of parameter 'cmd oscstart' command.", v) != 0)
    return -1;
  return Done(Wrapper().OSCStart(v));
}

}  // namespace nubrio
