#ifndef ZORU_TESTS_PARSER_DEF_DEF_RECORDING_H_
#define ZORU_TESTS_PARSER_DEF_DEF_RECORDING_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "parser/def/parser.h"
#include "parser/def/process.h"

namespace zoru2::test {

// Text forms of the DEF records: every field, in declaration order.
std::string DefText(const parser::def::Component& c);
std::string DefText(const parser::def::Pin& p);
std::string DefText(const parser::def::Net& n);
std::string DefText(const parser::def::RoutingWire& w);
std::string DefText(const parser::def::Via& v);
std::string DefText(const parser::def::NonDefaultRule& r);
std::string DefText(const parser::def::Region& r);
std::string DefText(const parser::def::Blockage& b);
std::string DefText(const parser::def::Fill& f);
std::string DefText(const parser::def::Slot& s);
std::string DefText(const parser::def::Group& g);
std::string DefText(const parser::def::ScanChain& s);
std::string DefText(const parser::def::PinProperty& p);
std::string DefText(const parser::def::Row& r);
std::string DefText(const parser::def::PropertyDefinition& d);

// A Process that records one line per callback with every field of its
// record. Safe on several threads (lines are appended under a mutex); the
// entry lines of the threaded sections carry the sequence number when
// with_sequence is set. NetNameProc hands out a handle per net, named "n<seq>"
// or "s<seq>" (special), so later callbacks of the net are attributed.
class RecordingProcess : public parser::def::Process {
 public:
  explicit RecordingProcess(bool with_sequence = true) : with_sequence_(with_sequence) {}
  ~RecordingProcess() override;

  std::vector<std::string> Lines() const;
  std::string Text() const;  // lines joined with '\n'
  // Lines whose callback name (text before the first blank) is name.
  size_t Count(const std::string& name) const;
  // Makes the named callback return false (or a null handle).
  void FailOn(const std::string& name) { fail_on_ = name; }

  bool VersionProc(const std::string& s) override { return Add("Version " + s); }
  bool DividerCharProc(const std::string& s) override { return Add("DividerChar " + s); }
  bool BusBitCharsProc(const std::string& s) override { return Add("BusBitChars " + s); }
  bool DesignProc(const std::string& s) override { return Add("Design " + s); }
  bool TechnologyProc(const std::string& s) override { return Add("Technology " + s); }
  bool UnitsProc(const uint32_t& u) override { return Add("Units " + std::to_string(u)); }
  bool HistoryProc(const std::string& s) override { return Add("History " + s); }
  bool PropertyDefinitionsProc() override { return Add("PropertyDefinitions"); }
  bool PropertyDefinitionProc(const parser::def::PropertyDefinition& d) override;
  bool EndPropertyDefinitionsProc() override { return Add("EndPropertyDefinitions"); }
  bool DieAreaProc(const parser::def::Polygon& p) override;
  bool RowProc(const parser::def::Row& r) override;
  bool TracksProc(const std::vector<parser::def::Track>& t) override;
  bool GcellGridProc(const std::vector<parser::def::GcellGrid>& g) override;
  bool ViasProc(const uint32_t& n) override { return Add("Vias " + std::to_string(n)); }
  bool ViaProc(const parser::def::Via& v) override;
  bool EndViasProc() override { return Add("EndVias"); }
  bool StylesProc(const uint32_t& n) override { return Add("Styles " + std::to_string(n)); }
  bool StyleProc(const parser::def::Style& s) override;
  bool EndStylesProc() override { return Add("EndStyles"); }
  bool NonDefaultRulesProc(const uint32_t& n) override {
    return Add("NonDefaultRules " + std::to_string(n));
  }
  bool NonDefaultRuleProc(const parser::def::NonDefaultRule& r) override;
  bool EndNonDefaultRulesProc() override { return Add("EndNonDefaultRules"); }
  bool RegionsProc(const uint32_t& n) override { return Add("Regions " + std::to_string(n)); }
  bool RegionProc(const parser::def::Region& r) override;
  bool EndRegionsProc() override { return Add("EndRegions"); }
  bool ComponentMaskShiftProc(const std::vector<std::string>& layers) override;
  bool ComponentsProc(const uint32_t& n) override { return Add("Components " + std::to_string(n)); }
  bool ComponentProc(const parser::def::Component& c, uint64_t sequence) override;
  bool EndComponentsProc() override { return Add("EndComponents"); }
  bool PinsProc(const uint32_t& n) override { return Add("Pins " + std::to_string(n)); }
  bool PinProc(const parser::def::Pin& p) override;
  bool EndPinsProc() override { return Add("EndPins"); }
  bool PinPropertiesProc(const uint32_t& n) override {
    return Add("PinProperties " + std::to_string(n));
  }
  bool PinPropertyProc(const parser::def::PinProperty& p) override;
  bool EndPinPropertiesProc() override { return Add("EndPinProperties"); }
  bool BlockagesProc(const uint32_t& n) override { return Add("Blockages " + std::to_string(n)); }
  bool BlockageProc(const parser::def::Blockage& b) override;
  bool EndBlockagesProc() override { return Add("EndBlockages"); }
  bool SlotsProc(const uint32_t& n) override { return Add("Slots " + std::to_string(n)); }
  bool SlotProc(const parser::def::Slot& s) override;
  bool EndSlotsProc() override { return Add("EndSlots"); }
  bool FillsProc(const uint32_t& n) override { return Add("Fills " + std::to_string(n)); }
  bool FillProc(const parser::def::Fill& f) override;
  bool EndFillsProc() override { return Add("EndFills"); }
  bool SNetsProc(const uint32_t& n) override { return Add("SNets " + std::to_string(n)); }
  bool SNetProc(const parser::def::Net& n, void* handle) override;
  bool EndSNetsProc() override { return Add("EndSNets"); }
  void* NetNameProc(const parser::def::Net& n, uint64_t sequence) override;
  bool ConnectionProc(const std::string& component, const std::string& pin, bool special,
                      bool synthesized, void* handle) override;
  bool RoutingWireProc(const parser::def::RoutingWire& w, bool special, void* handle) override;
  bool NetNDRProc(const std::string& rule, void* handle) override;
  bool NetsProc(const uint32_t& n) override { return Add("Nets " + std::to_string(n)); }
  bool NetProc(const parser::def::Net& n, void* handle) override;
  bool EndNetsProc() override { return Add("EndNets"); }
  bool ScanChainsProc(const uint32_t& n) override { return Add("ScanChains " + std::to_string(n)); }
  bool ScanChainProc(const parser::def::ScanChain& s) override;
  bool EndScanChainsProc() override { return Add("EndScanChains"); }
  bool GroupsProc(const uint32_t& n) override { return Add("Groups " + std::to_string(n)); }
  bool GroupProc(const parser::def::Group& g) override;
  bool EndGroupsProc() override { return Add("EndGroups"); }
  bool ExtensionProc(const std::pair<std::string, std::string>& e) override;
  bool EndDesignProc() override { return Add("EndDesign"); }

 private:
  bool Add(const std::string& line);
  std::string Seq(uint64_t sequence) const;
  std::string HandleName(void* handle) const;

  bool with_sequence_;
  std::string fail_on_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  // Handles are heap strings naming the net's sequence number; kept until
  // the process dies.
  std::vector<std::string*> handles_;
};

// A Parser that records its messages as "E: text", "W: text", "I: text".
class RecordingParser : public parser::def::Parser {
 public:
  void ErrorLogProc(const std::string& m) override { Add("E: " + m); }
  void WarningLogProc(const std::string& m) override { Add("W: " + m); }
  void InfoLogProc(const std::string& m) override { Add("I: " + m); }
  std::vector<std::string> Messages() const;
  // Messages at WARNING or ERROR.
  std::vector<std::string> Problems() const;

 private:
  void Add(const std::string& m);
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Writes text to a fresh file under the test build tree and returns its path.
std::string WriteDefFile(const std::string& name, const std::string& text);

struct DefRun {
  bool ok = false;
  std::vector<std::string> lines;     // callbacks
  std::vector<std::string> messages;  // all log lines
};

// Reads path with a RecordingProcess (one per thread when processes is set)
// and returns the callback lines and messages.
DefRun RunDef(const std::string& path, uint64_t threads = 1, bool per_thread_processes = false,
              bool stop_on_error = false);
// RunDef on a text written to a temporary file named name.
DefRun RunDefText(const std::string& text, const std::string& name = "x.def",
                  bool stop_on_error = false);

}  // namespace zoru2::test

#endif  // ZORU_TESTS_PARSER_DEF_DEF_RECORDING_H_
