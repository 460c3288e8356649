// The stand-in's contingency side: authorizers taken out one by one (connections closed,
// service stopped) and the emission-form rules that tie tpEmis 6 to SVC-AN, 7 to SVC-RS and
// the normal form to the states.
#include "tools/sefaz-sim/SefazSim.h"

#include <libxml/tree.h>

#include <cstring>

namespace {
// Looks at direct children only, so an element of the same name deeper down is not taken. A null n
// gives null, which lets look-ups be chained.
xmlNodePtr FilhoDe(xmlNodePtr n, const char *aNome) {
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && std::strcmp((const char *)c->name, aNome) == 0) return c;
  return nullptr;
}
// A missing element and an empty one both give "", and the rules below treat them alike.
std::string TextoDe(xmlNodePtr n) {
  if (!n) return {};
  xmlChar *t = xmlNodeGetContent(n);
  std::string r = t ? (const char *)t : "";
  xmlFree(t);
  return r;
}
} // namespace

// A positive count is used up one call at a time, zero or no entry means no failure, and a
// negative count never runs out. A count of 2 gives true, true, false.
bool TSefazSim::IsConsumirFalhaAutorizador(std::map<std::string, int> &aFalhas,
                                           const std::string &aAutorizador) {
  auto it = aFalhas.find(aAutorizador);
  if (it == aFalhas.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

// Returns 0 and leaves aXMotivo untouched when the form is accepted. The authorizer is checked
// before the justification, so a document wrong in both gets 713 or 570.
int TSefazSim::doRegraFormaEmissao(const std::string &aAutorizador, void *aInfNFe,
                                   std::string &aXMotivo) {
  xmlNodePtr ide = FilhoDe((xmlNodePtr)aInfNFe, "ide");
  const std::string tpEmis = TextoDe(FilhoDe(ide, "tpEmis"));
  const bool temJust = !TextoDe(FilhoDe(ide, "xJust")).empty();
  const bool temDhCont = !TextoDe(FilhoDe(ide, "dhCont")).empty();
  if (aAutorizador == "SVC-AN" || aAutorizador == "SVC-RS") {
    if (tpEmis != (aAutorizador == "SVC-AN" ? "6" : "7")) {
      aXMotivo = "Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada";
      return 713;
    }
  } else if (tpEmis == "3" || tpEmis == "6" || tpEmis == "7") {
    aXMotivo = "Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC";
    return 570;
  }
  // One of the two fields is enough to refuse the normal form, while other forms need both.
  if (tpEmis == "1" && (temJust || temDhCont)) {
    aXMotivo = "Rejeição: Justificativa de entrada em contingência não deve ser informada para "
               "tipo de emissão normal";
    return 556;
  }
  if (tpEmis != "1" && (!temJust || !temDhCont)) {
    aXMotivo = "Rejeição: A Justificativa de entrada em contingência deve ser informada";
    return 557;
  }
  return 0;
}
