#ifndef ZORU_PARSER_DEF_PROCESS_H_
#define ZORU_PARSER_DEF_PROCESS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "parser/def/records.h"

namespace parser::def {

// Receives what the DEF reader reads, one call per statement or section
// event, in file order. Derive, override what is needed and register the
// object with Parser::SetProcess; every default accepts silently (true), and
// the NetNameProc pair returns a null handle, which counts as a failure.
//
// Records are passed by const reference and live only during the call. A
// false result fails the statement that made the call; it ends the read only
// with stop-on-error set, and never from a worker thread.
//
// Sections: the count callback at the start line, the entry callback per "-"
// entry, the end callback at its END. A net calls NetNameProc first (its
// handle is passed back to every later call of that net), then
// ConnectionProc per connection, RoutingWireProc / NetNDRProc in file order,
// and NetProc or SNetProc last.
//
// Threads: with several reader threads the entry callbacks of COMPONENTS,
// NETS and SPECIALNETS run on worker threads; a Process shared by several
// workers must synchronise itself. All callbacks of one net run on one
// thread. The sequence number counts the entries of one section from 0 in
// file order, whichever thread parses them.
class Process {
 public:
  virtual ~Process() = default;

  virtual bool VersionProc(const std::string&) { return true; }
  virtual bool DividerCharProc(const std::string&) { return true; }
  virtual bool BusBitCharsProc(const std::string&) { return true; }
  virtual bool DesignProc(const std::string&) { return true; }
  virtual bool TechnologyProc(const std::string&) { return true; }
  virtual bool UnitsProc(const uint32_t&) { return true; }
  virtual bool HistoryProc(const std::string&) { return true; }
  virtual bool PropertyDefinitionsProc() { return true; }
  virtual bool PropertyDefinitionProc(const PropertyDefinition&) { return true; }
  virtual bool EndPropertyDefinitionsProc() { return true; }
  virtual bool DieAreaProc(const Polygon&) { return true; }
  virtual bool RowProc(const Row&) { return true; }
  virtual bool TracksProc(const std::vector<Track>&) { return true; }
  virtual bool GcellGridProc(const std::vector<GcellGrid>&) { return true; }
  virtual bool ViasProc(const uint32_t&) { return true; }
  virtual bool ViaProc(const Via&) { return true; }
  virtual bool EndViasProc() { return true; }
  virtual bool StylesProc(const uint32_t&) { return true; }
  virtual bool StyleProc(const Style&) { return true; }
  virtual bool EndStylesProc() { return true; }
  virtual bool NonDefaultRulesProc(const uint32_t&) { return true; }
  virtual bool NonDefaultRuleProc(const NonDefaultRule&) { return true; }
  virtual bool EndNonDefaultRulesProc() { return true; }
  virtual bool RegionsProc(const uint32_t&) { return true; }
  virtual bool RegionProc(const Region&) { return true; }
  virtual bool EndRegionsProc() { return true; }
  virtual bool ComponentMaskShiftProc(const std::vector<std::string>&) { return true; }
  virtual bool ComponentsProc(const uint32_t&) { return true; }
  // The numbered form; by default it forwards to the plain form.
  virtual bool ComponentProc(const Component& component, uint64_t /*sequence*/) {
    return ComponentProc(component);
  }
  virtual bool ComponentProc(const Component&) { return true; }
  virtual bool EndComponentsProc() { return true; }
  virtual bool PinsProc(const uint32_t&) { return true; }
  virtual bool PinProc(const Pin&) { return true; }
  virtual bool EndPinsProc() { return true; }
  virtual bool PinPropertiesProc(const uint32_t&) { return true; }
  virtual bool PinPropertyProc(const PinProperty&) { return true; }
  virtual bool EndPinPropertiesProc() { return true; }
  virtual bool BlockagesProc(const uint32_t&) { return true; }
  virtual bool BlockageProc(const Blockage&) { return true; }
  virtual bool EndBlockagesProc() { return true; }
  virtual bool SlotsProc(const uint32_t&) { return true; }
  virtual bool SlotProc(const Slot&) { return true; }
  virtual bool EndSlotsProc() { return true; }
  virtual bool FillsProc(const uint32_t&) { return true; }
  virtual bool FillProc(const Fill&) { return true; }
  virtual bool EndFillsProc() { return true; }
  virtual bool SNetsProc(const uint32_t&) { return true; }
  virtual bool SNetProc(const Net&, void* /*handle*/) { return true; }
  virtual bool EndSNetsProc() { return true; }
  // The numbered form; by default it forwards to the plain form. The handle
  // returned identifies the net in its later callbacks; null is a failure.
  virtual void* NetNameProc(const Net& net, uint64_t /*sequence*/) { return NetNameProc(net); }
  virtual void* NetNameProc(const Net&) { return nullptr; }
  virtual bool ConnectionProc(const std::string& /*component*/, const std::string& /*pin*/,
                              bool /*special*/, bool /*synthesized*/, void* /*handle*/) {
    return true;
  }
  virtual bool RoutingWireProc(const RoutingWire&, bool /*special*/, void* /*handle*/) {
    return true;
  }
  virtual bool NetNDRProc(const std::string& /*rule*/, void* /*handle*/) { return true; }
  virtual bool NetsProc(const uint32_t&) { return true; }
  virtual bool NetProc(const Net&, void* /*handle*/) { return true; }
  virtual bool EndNetsProc() { return true; }
  virtual bool ScanChainsProc(const uint32_t&) { return true; }
  virtual bool ScanChainProc(const ScanChain&) { return true; }
  virtual bool EndScanChainsProc() { return true; }
  virtual bool GroupsProc(const uint32_t&) { return true; }
  virtual bool GroupProc(const Group&) { return true; }
  virtual bool EndGroupsProc() { return true; }
  virtual bool ExtensionProc(const std::pair<std::string, std::string>&) { return true; }
  virtual bool EndDesignProc() { return true; }
};

}  // namespace parser::def

#endif  // ZORU_PARSER_DEF_PROCESS_H_
