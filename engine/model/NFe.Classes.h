// The in-memory NF-e (model 55, layout 4.00 with the IBS/CBS/IS groups of the tax reform).
// One class per layout group, one field per tag, named as the tag. Child groups are held by
// value (created with their parent, never null); repeating groups are owned lists. Money and
// quantities of the classic groups are TDecimal (exact, 4 places); the reform groups, the unit
// prices and a few totals are double, as the layout's consumers expect.
//
// Each class lists its fields once in Campos(v): v(name, field[, xml path]). The JSON dump, the
// field-by-field comparison and the XML reader walk that list, so a field added here is read
// and dumped without further code. The xml path is relative to the group's element: "a/b"
// descends, "a|b" takes the first present, "@x" is an attribute, ".." the parent, "." the
// element itself, "*" any child, and an empty path means "not read from the document tree".
#pragma once

#include "engine/model/NFe.Tipos.h"

#include <QStringList>
#include <memory>
#include <vector>

// Owned list of group items; the list frees its items and copies them deeply.
template <class T> class TOvraLista {
public:
  // Items sit behind unique_ptr, so the vector may reallocate while references handed out by New,
  // Add or Items stay valid. They end when the item is freed by Clear, Assign or the list's
  // destruction.
  TOvraLista() = default;
  // Starts from an empty vector and lets Assign clone the items. The copy has to be written by
  // hand because a vector of unique_ptr cannot be copied.
  TOvraLista(const TOvraLista &o) { Assign(o); }
  TOvraLista &operator=(const TOvraLista &o) {
    // Assign empties the target before it reads the source, so copying a list onto itself would
    // lose its items without this test.
    if (this != &o) Assign(o);
    return *this;
  }
  // Declaring the copy operations suppresses the implicit moves, so they are asked for here. A
  // move hands over the pointers: no item is cloned, and references to items stay good under the
  // new owner.
  TOvraLista(TOvraLista &&) noexcept = default;
  TOvraLista &operator=(TOvraLista &&) noexcept = default;

  // Appends a fresh item and returns it.
  T &New() {
    fItens.push_back(std::make_unique<T>());
    return *fItens.back();
  }
  // Clones aItem through T's copy constructor, nested lists included. Changes made to the original
  // afterwards do not reach the list; use the returned reference to go on editing the stored item.
  T &Add(const T &aItem) {
    fItens.push_back(std::make_unique<T>(aItem));
    return *fItens.back();
  }
  // The at() call checks the range and throws std::out_of_range. A negative index is covered as
  // well, since it turns into a huge size_t: -1 becomes the largest value and fails the check.
  T &Items(int i) { return *fItens.at(size_t(i)); }
  const T &Items(int i) const { return *fItens.at(size_t(i)); }
  // Goes through Items, so unlike std::vector's own operator[] this one is range-checked too.
  T &operator[](int i) { return Items(i); }
  const T &operator[](int i) const { return Items(i); }
  int Count() const { return int(fItens.size()); }
  bool IsVazia() const { return fItens.empty(); }
  void Clear() { fItens.clear(); }
  // Replaces the whole content instead of appending. The reserve avoids regrowth while cloning,
  // and each make_unique calls T's copy constructor, which is what makes nested lists, such as the
  // seals inside a volume, independent of the source.
  void Assign(const TOvraLista &o) {
    fItens.clear();
    fItens.reserve(o.fItens.size());
    for (const auto &item : o.fItens)
      fItens.push_back(std::make_unique<T>(*item));
  }
  // Compares the items, not the pointers, which differ between any two lists. Order counts: the
  // same two items swapped make the lists unequal. The size test comes first so that the index
  // stays valid in both vectors.
  bool operator==(const TOvraLista &o) const {
    if (fItens.size() != o.fItens.size()) return false;
    for (size_t i = 0; i < fItens.size(); ++i)
      if (!(*fItens[i] == *o.fItens[i])) return false;
    return true;
  }

  // Small iterator that hides the unique_ptr, so a range-based for sees the items themselves. It
  // has just the three operators such a loop uses (dereference, prefix increment, inequality);
  // standard algorithms would need more than this.
  template <class P> class TIterador {
  public:
    explicit TIterador(P aPos) : fPos(aPos) {}
    // The first dereference gives the unique_ptr, the second the item it owns.
    auto &operator*() const { return **fPos; }
    TIterador &operator++() {
      ++fPos;
      return *this;
    }
    bool operator!=(const TIterador &o) const { return fPos != o.fPos; }

  private:
    P fPos;
  };
  // Spelled out: class template argument deduction of a member template is not accepted by
  // every compiler.
  using TLista = std::vector<std::unique_ptr<T>>;
  // Begin and end must build the same TIterador instantiation, since its inequality takes that
  // very type. The const pair uses const_iterator throughout for that reason.
  auto begin() { return TIterador<typename TLista::iterator>(fItens.begin()); }
  auto end() { return TIterador<typename TLista::iterator>(fItens.end()); }
  auto begin() const { return TIterador<typename TLista::const_iterator>(fItens.cbegin()); }
  auto end() const { return TIterador<typename TLista::const_iterator>(fItens.cend()); }

private:
  TLista fItens;
};

// Defaulted member-by-member equality. It follows the declared fields and not Campos, so a field
// missing from Campos still takes part. Each member type needs its own operator==, or the
// defaulted one is deleted. Doubles are compared exactly, so 0.1 + 0.2 differs from 0.3; code that
// calculates such fields must round them before comparing documents.
#define VX_IGUAL(Classe) bool operator==(const Classe &) const = default

// ---------------------------------------------------------------------------------------- ide

struct TinfNFe {
  QString ID; // "NFe" + the 44 key digits, set by the writer
  // A double holds the number and not its spelling: "4.00" becomes 4, so the two decimals have to
  // be put back when it is written as text.
  double Versao = 0;
  // The fields go to the visitor as non-const references, which lets one list serve a reader that
  // fills them and a dump that only looks. It also means Campos cannot be called on a const
  // object. The visitor must offer an overload for each field type listed, including lists and
  // nested groups.
  template <class V> void Campos(V &v) {
    v("ID", ID, "@Id");
    v("Versao", Versao, "@versao");
  }
  VX_IGUAL(TinfNFe);
};

struct TRefNF {
  int cUF = 0;
  // Kept as text because leading zeros count: the year and month "0503" would come back from an
  // int as 503, and a CNPJ may start with zero as well.
  QString AAMM, CNPJ;
  int modelo = 0, serie = 0, nNF = 0;
  template <class V> void Campos(V &v) {
    v("cUF", cUF);
    v("AAMM", AAMM);
    v("CNPJ", CNPJ);
    // The third argument is needed where the C++ name differs from the tag; the first one is still
    // the name the visitor receives.
    v("modelo", modelo, "mod");
    v("serie", serie);
    v("nNF", nNF);
  }
  VX_IGUAL(TRefNF);
};

struct TRefECF {
  // The model is text here but an int in TRefNF, so the two cannot be assigned or compared without
  // a conversion.
  QString modelo, nECF, nCOO;
  template <class V> void Campos(V &v) {
    v("modelo", modelo, "mod");
    v("nECF", nECF);
    v("nCOO", nCOO);
  }
  VX_IGUAL(TRefECF);
};

struct TRefNFP {
  int cUF = 0;
  // One field for either document. Which tag it came from is not stored; the length tells, with 11
  // digits for a CPF and 14 for a CNPJ, so the text has to keep its leading zeros.
  QString AAMM, CNPJCPF, IE, modelo;
  int serie = 0, nNF = 0;
  template <class V> void Campos(V &v) {
    v("cUF", cUF);
    v("AAMM", AAMM);
    // Tries CNPJ first and falls back to CPF. The same path is used for the other parties of the
    // document.
    v("CNPJCPF", CNPJCPF, "CNPJ|CPF");
    v("IE", IE);
    v("modelo", modelo, "mod");
    v("serie", serie);
    v("nNF", nNF);
  }
  VX_IGUAL(TRefNFP);
};

struct TNFrefCollectionItem {
  QString refNFe, refNFeSig, refCTe;
  // The three groups exist in each item even when the reference is a plain key. Whether one is in
  // use has to be judged from its content, for example by comparing it with a default-constructed
  // TRefNF.
  TRefNF RefNF;
  TRefECF RefECF;
  TRefNFP RefNFP;
  template <class V> void Campos(V &v) {
    v("refNFe", refNFe);
    v("refNFeSig", refNFeSig);
    v("refCTe", refCTe);
    v("RefNF", RefNF, "refNF");
    v("RefECF", RefECF, "refECF");
    v("RefNFP", RefNFP, "refNFP");
  }
  VX_IGUAL(TNFrefCollectionItem);
};
using TNFrefCollection = TOvraLista<TNFrefCollectionItem>;

struct TgCompraGov {
  TtpEnteGov tpEnteGov = tegNenhum;
  double pRedutor = 0;
  TtpOperGov tpOperGov = togNenhum;
  template <class V> void Campos(V &v) {
    v("tpEnteGov", tpEnteGov);
    v("pRedutor", pRedutor);
    v("tpOperGov", tpOperGov);
  }
  VX_IGUAL(TgCompraGov);
};

struct TgPagAntecipado {
  // A repeated tag that holds nothing but text, so a QStringList does and no item struct is
  // needed. The visitor sees it as a type of its own, apart from TOvraLista.
  QStringList refNFe;
  template <class V> void Campos(V &v) { v("refNFe", refNFe); }
  VX_IGUAL(TgPagAntecipado);
};

struct TIde {
  int cUF = 0;
  // An int has no leading zeros, so 00012345 is held as 12345 and must be padded to 8 digits
  // again. Zero has a special effect when passed to ComporChaveAcesso: a code is drawn, and this
  // field then has to be filled from the key for the two to match.
  int cNF = 0;
  QString natOp;
  TpcnIndicadorPagamento indPag = ipNenhum;
  int modelo = 0;
  int serie = 0;
  int nNF = 0;
  TDataHora dEmi;    // dhEmi
  TDataHora dSaiEnt; // dhSaiEnt
  TDataHora hSaiEnt;
  TpcnTipoNFe tpNF = tnSaida;
  TpcnDestinoOperacao idDest = doInterna;
  int cMunFG = 0;
  TNFrefCollection NFref;
  TpcnTipoImpressao tpImp = tiRetrato;
  TpcnTipoEmissao tpEmis = teNormal;
  // Plain storage. Nothing in this struct ties it to the last digit of the key, so it must be set
  // again whenever a part of the key changes.
  int cDV = 0;
  // A document whose environment was not set belongs to homologação, the test environment.
  // Production has to be chosen explicitly.
  TpcnTipoAmbiente tpAmb = taHomologacao;
  TpcnFinalidadeNFe finNFe = fnNormal;
  TpcnConsumidorFinal indFinal = cfNao;
  TpcnPresencaComprador indPres = pcNao;
  TindIntermed indIntermed = iiNenhum;
  TpcnProcessoEmissao procEmi = peAplicativoContribuinte;
  QString verProc;
  TDataHora dhCont;
  QString xJust;
  int cMunFGIBS = 0;
  TtpNFDebito tpNFDebito = tdNenhum;
  TtpNFCredito tpNFCredito = tcNenhum;
  TgCompraGov gCompraGov;
  TgPagAntecipado gPagAntecipado;
  TDataHora dPrevEntrega;
  template <class V> void Campos(V &v) {
    v("cUF", cUF);
    v("cNF", cNF);
    v("natOp", natOp);
    v("indPag", indPag);
    v("modelo", modelo, "mod");
    v("serie", serie);
    v("nNF", nNF);
    // Accepts both the date-and-time tag and the date-only tag of older documents. The order
    // matters when both are present: dhEmi is the one taken.
    v("dEmi", dEmi, "dhEmi|dEmi");
    v("dSaiEnt", dSaiEnt, "dhSaiEnt|dSaiEnt");
    // Has its own tag and its own field beside dSaiEnt. The two are not merged here, so code that
    // needs the full moment of departure must look at both.
    v("hSaiEnt", hSaiEnt);
    v("tpNF", tpNF);
    v("idDest", idDest);
    v("cMunFG", cMunFG);
    v("NFref", NFref);
    v("tpImp", tpImp);
    v("tpEmis", tpEmis);
    v("cDV", cDV);
    v("tpAmb", tpAmb);
    v("finNFe", finNFe);
    v("indFinal", indFinal);
    v("indPres", indPres);
    v("indIntermed", indIntermed);
    v("procEmi", procEmi);
    v("verProc", verProc);
    v("dhCont", dhCont);
    v("xJust", xJust);
    v("cMunFGIBS", cMunFGIBS);
    v("tpNFDebito", tpNFDebito);
    v("tpNFCredito", tpNFCredito);
    v("gCompraGov", gCompraGov);
    v("gPagAntecipado", gPagAntecipado);
    v("dPrevEntrega", dPrevEntrega);
  }
  VX_IGUAL(TIde);
};

// ------------------------------------------------------------------------------ parties

struct TEndereco {
  QString xLgr, nro, xCpl, xBairro;
  int cMun = 0;
  QString xMun, UF;
  // A postal code that starts with zero loses it in an int: 01001000 is held as 1001000. It has to
  // be padded to 8 digits again on output.
  int CEP = 0;
  // Code and name of the country are preset as a pair, so a foreign address must replace both. For
  // the same reason a fresh TEndereco is not blank; testing whether an address was filled needs
  // other fields, such as the street or city.
  int cPais = 1058;
  QString xPais = QStringLiteral("BRASIL");
  QString fone;
  template <class V> void Campos(V &v) {
    v("xLgr", xLgr);
    v("nro", nro);
    v("xCpl", xCpl);
    v("xBairro", xBairro);
    v("cMun", cMun);
    v("xMun", xMun);
    v("UF", UF);
    v("CEP", CEP);
    v("cPais", cPais);
    v("xPais", xPais);
    v("fone", fone);
  }
  VX_IGUAL(TEndereco);
};

struct TEmit {
  QString CNPJCPF, xNome, xFant;
  TEndereco enderEmit;
  QString IE, IEST, IM, CNAE;
  // Unlike the environment or the invoice type in TIde, this starts at crtNenhum, so the tax
  // regime has to be supplied by whoever fills the issuer.
  TpcnCRT CRT = crtNenhum;
  template <class V> void Campos(V &v) {
    v("CNPJCPF", CNPJCPF, "CNPJ|CPF");
    v("xNome", xNome);
    v("xFant", xFant);
    v("enderEmit", enderEmit);
    v("IE", IE);
    v("IEST", IEST);
    v("IM", IM);
    v("CNAE", CNAE);
    v("CRT", CRT);
  }
  VX_IGUAL(TEmit);
};

struct TAvulsa {
  // Plain text fields, the document number nDAR included, so letters, separators and leading zeros
  // are kept as given.
  QString CNPJ, xOrgao, matr, xAgente, fone, UF, nDAR;
  TDataHora dEmi;
  TDecimal vDAR;
  QString repEmi;
  TDataHora dPag;
  template <class V> void Campos(V &v) {
    v("CNPJ", CNPJ);
    v("xOrgao", xOrgao);
    v("matr", matr);
    v("xAgente", xAgente);
    v("fone", fone);
    v("UF", UF);
    v("nDAR", nDAR);
    v("dEmi", dEmi);
    v("vDAR", vDAR);
    v("repEmi", repEmi);
    v("dPag", dPag);
  }
  VX_IGUAL(TAvulsa);
};

struct TDest {
  // CNPJCPF and idEstrangeiro are separate fields, so an empty CNPJCPF alone does not prove that
  // the recipient is unidentified.
  QString CNPJCPF, idEstrangeiro, xNome;
  TEndereco EnderDest;
  // Starts at inContribuinte, whatever IE holds. Nothing here links the two, so a recipient who is
  // not a taxpayer needs this set as well as an empty IE.
  TpcnindIEDest indIEDest = inContribuinte;
  QString IE, ISUF, IM, email;
  template <class V> void Campos(V &v) {
    v("CNPJCPF", CNPJCPF, "CNPJ|CPF");
    v("idEstrangeiro", idEstrangeiro);
    v("xNome", xNome);
    // XML names are case-sensitive and the field starts with a capital, so the path is spelled
    // out. Without it the group would be looked up under a tag that does not exist.
    v("EnderDest", EnderDest, "enderDest");
    v("indIEDest", indIEDest);
    v("IE", IE);
    v("ISUF", ISUF);
    v("IM", IM);
    v("email", email);
  }
  VX_IGUAL(TDest);
};

// Pick-up (retirada) and delivery (entrega) places.
struct TLocal {
  QString CNPJCPF, xNome, xLgr, nro, xCpl, xBairro;
  int cMun = 0;
  QString xMun, UF;
  int CEP = 0;
  // Zero here, while TEndereco presets 1058 and BRASIL. Copying an address between the two types
  // field by field should therefore carry the country along, or a blank one overwrites the preset.
  int cPais = 0;
  QString xPais, fone, email, IE;
  template <class V> void Campos(V &v) {
    v("CNPJCPF", CNPJCPF, "CNPJ|CPF");
    v("xNome", xNome);
    v("xLgr", xLgr);
    v("nro", nro);
    v("xCpl", xCpl);
    v("xBairro", xBairro);
    v("cMun", cMun);
    v("xMun", xMun);
    v("UF", UF);
    v("CEP", CEP);
    v("cPais", cPais);
    v("xPais", xPais);
    v("fone", fone);
    v("email", email);
    v("IE", IE);
  }
  VX_IGUAL(TLocal);
};
using TRetirada = TLocal;
using TEntrega = TLocal;

struct TautXMLCollectionItem {
  QString CNPJCPF;
  // The path is needed even for this single field, since there is no tag called CNPJCPF.
  template <class V> void Campos(V &v) { v("CNPJCPF", CNPJCPF, "CNPJ|CPF"); }
  VX_IGUAL(TautXMLCollectionItem);
};
using TautXMLCollection = TOvraLista<TautXMLCollectionItem>;

// ------------------------------------------------------------------------------ products

struct TadiCollectionItem {
  int nAdicao = 0, nSeqAdi = 0;
  QString cFabricante;
  TDecimal vDescDI;
  QString nDraw;
  template <class V> void Campos(V &v) {
    v("nAdicao", nAdicao);
    // Field and tag differ by one letter; the tag is nSeqAdic. A rename of the field leaves the
    // reading intact as long as this path stays.
    v("nSeqAdi", nSeqAdi, "nSeqAdic");
    v("cFabricante", cFabricante);
    v("vDescDI", vDescDI);
    v("nDraw", nDraw);
  }
  VX_IGUAL(TadiCollectionItem);
};

struct TDICollectionItem {
  QString nDi;
  TDataHora dDi;
  QString xLocDesemb, UFDesemb;
  TDataHora dDesemb;
  QString tpViaTransp;
  TDecimal vAFRMM;
  QString tpIntermedio, CNPJ, UFTerceiro, cExportador;
  // A list inside a list item. Copying the import declaration copies its additions too, because
  // the implicit copy constructor calls the one of TOvraLista.
  TOvraLista<TadiCollectionItem> adi;
  template <class V> void Campos(V &v) {
    v("nDi", nDi, "nDI");
    v("dDi", dDi, "dDI");
    v("xLocDesemb", xLocDesemb);
    v("UFDesemb", UFDesemb);
    v("dDesemb", dDesemb);
    v("tpViaTransp", tpViaTransp);
    v("vAFRMM", vAFRMM);
    v("tpIntermedio", tpIntermedio);
    // Despite the field's name, a CPF is accepted too. Code that reads it must be ready for 11
    // digits as well as 14.
    v("CNPJ", CNPJ, "CNPJ|CPF");
    v("UFTerceiro", UFTerceiro);
    v("cExportador", cExportador);
    v("adi", adi);
  }
  VX_IGUAL(TDICollectionItem);
};

struct TdetExportCollectionItem {
  QString nDraw, nRE, chNFe;
  TDecimal qExport;
  template <class V> void Campos(V &v) {
    v("nDraw", nDraw);
    // exportInd has no struct of its own. Its three tags are lifted into this item by paths that
    // descend one level, so writing them out means creating that level again.
    v("nRE", nRE, "exportInd/nRE");
    v("chNFe", chNFe, "exportInd/chNFe");
    v("qExport", qExport, "exportInd/qExport");
  }
  VX_IGUAL(TdetExportCollectionItem);
};

struct TrastroCollectionItem {
  QString nLote;
  TDecimal qLote; // 3 decimals in the layout
  TDataHora dFab, dVal;
  QString cAgreg;
  template <class V> void Campos(V &v) {
    v("nLote", nLote);
    v("qLote", qLote);
    v("dFab", dFab);
    v("dVal", dVal);
    v("cAgreg", cAgreg);
  }
  VX_IGUAL(TrastroCollectionItem);
};

struct TveicProd {
  // Weights, power and the like are text, not numbers, so they keep the exact spelling received,
  // including leading zeros and decimals. Arithmetic on them needs a conversion first.
  QString tpOP, chassi, cCor, xCor, pot, Cilin, pesoL, pesoB, nSerie, tpComb, nMotor, CMT, dist;
  int anoMod = 0, anoFab = 0;
  QString tpPint;
  int tpVeic = 0, espVeic = 0;
  QString VIN, condVeic, cMod, cCorDENATRAN;
  int lota = 0, tpRest = 0;
  template <class V> void Campos(V &v) {
    // The tag is tpOp, with a small final letter; the path carries that difference in case.
    v("tpOP", tpOP, "tpOp");
    v("chassi", chassi);
    v("cCor", cCor);
    v("xCor", xCor);
    v("pot", pot);
    v("Cilin", Cilin, "cilin");
    v("pesoL", pesoL);
    v("pesoB", pesoB);
    v("nSerie", nSerie);
    v("tpComb", tpComb);
    v("nMotor", nMotor);
    v("CMT", CMT);
    v("dist", dist);
    v("anoMod", anoMod);
    v("anoFab", anoFab);
    v("tpPint", tpPint);
    v("tpVeic", tpVeic);
    v("espVeic", espVeic);
    v("VIN", VIN);
    v("condVeic", condVeic);
    v("cMod", cMod);
    v("cCorDENATRAN", cCorDENATRAN);
    v("lota", lota);
    v("tpRest", tpRest);
  }
  VX_IGUAL(TveicProd);
};

struct TMedCollectionItem {
  QString cProdANVISA, xMotivoIsencao, nLote;
  TDecimal qLote;
  TDataHora dFab, dVal;
  TDecimal vPMC;
  template <class V> void Campos(V &v) {
    v("cProdANVISA", cProdANVISA);
    v("xMotivoIsencao", xMotivoIsencao);
    v("nLote", nLote);
    v("qLote", qLote);
    v("dFab", dFab);
    v("dVal", dVal);
    v("vPMC", vPMC);
  }
  VX_IGUAL(TMedCollectionItem);
};

struct TArmaCollectionItem {
  QString tpArma, nSerie, nCano, descr;
  template <class V> void Campos(V &v) {
    v("tpArma", tpArma);
    v("nSerie", nSerie);
    v("nCano", nCano);
    v("descr", descr);
  }
  VX_IGUAL(TArmaCollectionItem);
};

struct TCIDE {
  TDecimal qBCProd, vAliqProd, vCIDE;
  template <class V> void Campos(V &v) {
    v("qBCProd", qBCProd);
    v("vAliqProd", vAliqProd);
    v("vCIDE", vCIDE);
  }
  VX_IGUAL(TCIDE);
};

// Fuel ICMS groups of old layouts, kept so that older documents can be held.
struct TICMSComb {
  TDecimal vBCICMS, vICMS, vBCICMSST, vICMSST, vBCICMSSTDest, vICMSSTDest, vBCICMSSTCons,
      vICMSSTCons;
  QString UFcons;
  template <class V> void Campos(V &v) {
    // The empty paths of this group keep it out of XML reading while it stays in the dump and the
    // comparison. A document filled in memory with these values therefore differs from the same
    // document read back, where they are still zero.
    v("vBCICMS", vBCICMS, "");
    v("vICMS", vICMS, "");
    v("vBCICMSST", vBCICMSST, "");
    v("vICMSST", vICMSST, "");
    v("vBCICMSSTDest", vBCICMSSTDest, "");
    v("vICMSSTDest", vICMSSTDest, "");
    v("vBCICMSSTCons", vBCICMSSTCons, "");
    v("vICMSSTCons", vICMSSTCons, "");
    v("UFcons", UFcons, "");
  }
  VX_IGUAL(TICMSComb);
};

struct Tencerrante {
  int nBico = 0, nBomba = 0, nTanque = 0;
  TDecimal vEncIni, vEncFin;
  template <class V> void Campos(V &v) {
    v("nBico", nBico);
    v("nBomba", nBomba);
    v("nTanque", nTanque);
    v("vEncIni", vEncIni);
    v("vEncFin", vEncFin);
  }
  VX_IGUAL(Tencerrante);
};

struct TorigCombCollectionItem {
  QString indImport;
  int cUFOrig = 0;
  TDecimal pOrig;
  template <class V> void Campos(V &v) {
    v("indImport", indImport);
    v("cUFOrig", cUFOrig);
    v("pOrig", pOrig);
  }
  VX_IGUAL(TorigCombCollectionItem);
};

struct TComb {
  int cProdANP = 0;
  TDecimal pMixGN;
  QString descANP;
  TDecimal pGLP, pGNn, pGNi, vPart;
  QString CODIF;
  TDecimal qTemp;
  QString UFcons;
  // This group and the ones below it are members, so they exist for products that are not fuel
  // too. Their mere presence says nothing about the product.
  TCIDE CIDE;
  TICMSComb ICMS, ICMSInter, ICMSCons;
  Tencerrante encerrante;
  TDecimal pBio;
  TOvraLista<TorigCombCollectionItem> origComb;
  template <class V> void Campos(V &v) {
    v("cProdANP", cProdANP);
    v("pMixGN", pMixGN);
    v("descANP", descANP);
    v("pGLP", pGLP);
    v("pGNn", pGNn);
    v("pGNi", pGNi);
    v("vPart", vPart);
    v("CODIF", CODIF);
    v("qTemp", qTemp);
    v("UFcons", UFcons, "UFCons");
    v("CIDE", CIDE);
    // The group itself is switched off here as well, so a reader has no element to start from.
    // Giving paths to the fields of TICMSComb alone would not make them readable.
    v("ICMS", ICMS, "");
    v("ICMSInter", ICMSInter, "");
    v("ICMSCons", ICMSCons, "");
    v("encerrante", encerrante);
    v("pBio", pBio);
    v("origComb", origComb);
  }
  VX_IGUAL(TComb);
};

struct TCredPresumidoCollectionItem {
  QString cCredPresumido;
  // Doubles, while the neighbouring amounts of the product are TDecimal. Mixing them in a sum
  // calls for an explicit choice of where to round.
  double pCredPresumido = 0, vCredPresumido = 0;
  template <class V> void Campos(V &v) {
    v("cCredPresumido", cCredPresumido);
    v("pCredPresumido", pCredPresumido);
    v("vCredPresumido", vCredPresumido);
  }
  VX_IGUAL(TCredPresumidoCollectionItem);
};

struct TProd {
  QString cProd;
  int nItem = 0;
  QString cEAN, xProd, NCM, EXTIPI, CFOP, uCom;
  TDecimal qCom;
  // A unit price can need more than the 4 places of TDecimal. With 1000 units at 0.12345 the
  // product is 123.45; a price cut to 0.1234 would give 123.40. Rounding belongs on vProd, not
  // here.
  double vUnCom = 0;
  TDecimal vProd;
  QString cEANTrib, uTrib;
  TDecimal qTrib;
  double vUnTrib = 0;
  TDecimal vFrete, vSeg, vDesc, vOutro;
  TpcnIndicadorTotal IndTot = itSomaTotalNFe;
  TOvraLista<TDICollectionItem> DI;
  QString xPed, nItemPed;
  TOvraLista<TdetExportCollectionItem> detExport;
  TOvraLista<TrastroCollectionItem> Rastro;
  TveicProd veicProd;
  TOvraLista<TMedCollectionItem> med;
  TOvraLista<TArmaCollectionItem> arma;
  TComb comb;
  QString nRECOPI, nFCI;
  // A repeated text tag, held like refNFe in TgPagAntecipado; the order of the entries counts in
  // the comparison.
  QStringList NVE;
  QString CEST;
  TpcnindEscala indEscala = ieNenhum;
  QString CNPJFab, cBenef, cBarra, cBarraTrib;
  TOvraLista<TCredPresumidoCollectionItem> CredPresumido;
  TIndicador indBemMovelUsado = tieNenhum;
  TtpCredPresIBSZFM tpCredPresIBSZFM = tcpNenhum;
  template <class V> void Campos(V &v) {
    v("cProd", cProd);
    // The number is an attribute of det, the parent of prod, while paths here start at prod. For
    // det nItem="3" the path goes up one level and reads 3. Nothing here ties it to the item's
    // zero-based place in the list, so removing or inserting items means numbering again.
    v("nItem", nItem, "../@nItem");
    v("cEAN", cEAN);
    v("xProd", xProd);
    v("NCM", NCM);
    v("EXTIPI", EXTIPI);
    v("CFOP", CFOP);
    v("uCom", uCom);
    v("qCom", qCom);
    v("vUnCom", vUnCom);
    v("vProd", vProd);
    v("cEANTrib", cEANTrib);
    v("uTrib", uTrib);
    v("qTrib", qTrib);
    v("vUnTrib", vUnTrib);
    v("vFrete", vFrete);
    v("vSeg", vSeg);
    v("vDesc", vDesc);
    v("vOutro", vOutro);
    v("IndTot", IndTot, "indTot");
    v("DI", DI);
    v("xPed", xPed);
    v("nItemPed", nItemPed);
    v("detExport", detExport);
    v("Rastro", Rastro, "rastro");
    v("veicProd", veicProd);
    v("med", med);
    v("arma", arma);
    v("comb", comb);
    v("nRECOPI", nRECOPI);
    v("nFCI", nFCI);
    v("NVE", NVE);
    v("CEST", CEST);
    v("indEscala", indEscala);
    v("CNPJFab", CNPJFab);
    v("cBenef", cBenef);
    v("cBarra", cBarra);
    v("cBarraTrib", cBarraTrib);
    // The repeating tag is gCred; CredPresumido is just the name used in the model and the dump.
    v("CredPresumido", CredPresumido, "gCred");
    v("indBemMovelUsado", indBemMovelUsado);
    v("tpCredPresIBSZFM", tpCredPresIBSZFM);
  }
  VX_IGUAL(TProd);
};

// ------------------------------------------------------------------------------ taxes

// One flat record for every CST/CSOSN; the writer picks the tags of the chosen group.
struct TICMS {
  // Since all groups share these fields, changing CST or CSOSN does not clear what the former
  // group used. The leftovers still show in the dump and the comparison; assign a fresh TICMS
  // before filling the record for another case.
  TpcnOrigemMercadoria orig = oeNacional;
  // CST and CSOSN are two separate fields with their own empty value. The one that is filled tells
  // which of the two code tables applies, so code that switches between them should reset the
  // other.
  TpcnCSTIcms CST = cstVazio;
  TpcnCSOSNIcms CSOSN = csosnVazio;
  // This and modBCST start at real methods and have no empty state. Their value alone does not
  // show that a base was given; the amounts have to be looked at.
  TpcnDeterminacaoBaseIcms modBC = dbiValorOperacao;
  TDecimal pRedBC, vBC, pICMS, vICMS;
  TpcnDeterminacaoBaseIcmsST modBCST = dbisMargemValorAgregado;
  TDecimal pMVAST, pRedBCST, vBCST, pICMSST, vICMSST;
  QString UFST;
  TDecimal pBCOp, vBCSTRet, vICMSSTRet;
  TpcnMotivoDesoneracaoICMS motDesICMS = mdiNenhum;
  TDecimal pCredSN, vCredICMSSN, vBCSTDest, vICMSSTDest, vICMSDeson, vICMSOp, pDif, vICMSDif;
  TDecimal vBCFCP, pFCP, vFCP, vBCFCPST, pFCPST, vFCPST, vBCFCPSTRet, pFCPSTRet, vFCPSTRet;
  TDecimal pST, pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet, vICMSSubstituto, vICMSSTDeson;
  TpcnMotivoDesoneracaoICMS motDesICMSST = mdiNenhum;
  TDecimal vFCPDif, vFCPEfet, pFCPDif;
  TDecimal adRemICMS, vICMSMono, adRemICMSReten, vICMSMonoReten, vICMSMonoDif, adRemICMSRet;
  TDecimal vICMSMonoRet, qBCMono, qBCMonoReten, pRedAdRem;
  QString motRedAdRem; // "1" or "9"
  TDecimal vICMSMonoOp, qBCMonoRet;
  TIndicador indDeduzDeson = tieNenhum;
  QString cBenefRBC;
  template <class V> void Campos(V &v) {
    v("orig", orig);
    v("CST", CST);
    v("CSOSN", CSOSN);
    v("modBC", modBC);
    v("pRedBC", pRedBC);
    v("vBC", vBC);
    v("pICMS", pICMS);
    v("vICMS", vICMS);
    v("modBCST", modBCST);
    v("pMVAST", pMVAST);
    v("pRedBCST", pRedBCST);
    v("vBCST", vBCST);
    v("pICMSST", pICMSST);
    v("vICMSST", vICMSST);
    v("UFST", UFST);
    v("pBCOp", pBCOp);
    v("vBCSTRet", vBCSTRet);
    v("vICMSSTRet", vICMSSTRet);
    v("motDesICMS", motDesICMS);
    v("pCredSN", pCredSN);
    v("vCredICMSSN", vCredICMSSN);
    v("vBCSTDest", vBCSTDest);
    v("vICMSSTDest", vICMSSTDest);
    v("vICMSDeson", vICMSDeson);
    v("vICMSOp", vICMSOp);
    v("pDif", pDif);
    v("vICMSDif", vICMSDif);
    v("vBCFCP", vBCFCP);
    v("pFCP", pFCP);
    v("vFCP", vFCP);
    v("vBCFCPST", vBCFCPST);
    v("pFCPST", pFCPST);
    v("vFCPST", vFCPST);
    v("vBCFCPSTRet", vBCFCPSTRet);
    v("pFCPSTRet", pFCPSTRet);
    v("vFCPSTRet", vFCPSTRet);
    v("pST", pST);
    v("pRedBCEfet", pRedBCEfet);
    v("vBCEfet", vBCEfet);
    v("pICMSEfet", pICMSEfet);
    v("vICMSEfet", vICMSEfet);
    v("vICMSSubstituto", vICMSSubstituto);
    v("vICMSSTDeson", vICMSSTDeson);
    v("motDesICMSST", motDesICMSST);
    v("vFCPDif", vFCPDif);
    v("vFCPEfet", vFCPEfet);
    v("pFCPDif", pFCPDif);
    v("adRemICMS", adRemICMS);
    v("vICMSMono", vICMSMono);
    v("adRemICMSReten", adRemICMSReten);
    v("vICMSMonoReten", vICMSMonoReten);
    v("vICMSMonoDif", vICMSMonoDif);
    v("adRemICMSRet", adRemICMSRet);
    v("vICMSMonoRet", vICMSMonoRet);
    v("qBCMono", qBCMono);
    v("qBCMonoReten", qBCMonoReten);
    v("pRedAdRem", pRedAdRem);
    v("motRedAdRem", motRedAdRem);
    v("vICMSMonoOp", vICMSMonoOp);
    v("qBCMonoRet", qBCMonoRet);
    v("indDeduzDeson", indDeduzDeson);
    v("cBenefRBC", cBenefRBC);
  }
  VX_IGUAL(TICMS);
};

struct TICMSUFDest {
  // Percentages and amounts lie side by side and no method links them. Whoever changes a base or a
  // rate must work out the amounts for both states again.
  TDecimal vBCUFDest, vBCFCPUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart;
  TDecimal vFCPUFDest, vICMSUFDest, vICMSUFRemet;
  template <class V> void Campos(V &v) {
    v("vBCUFDest", vBCUFDest);
    v("vBCFCPUFDest", vBCFCPUFDest);
    v("pFCPUFDest", pFCPUFDest);
    v("pICMSUFDest", pICMSUFDest);
    v("pICMSInter", pICMSInter);
    v("pICMSInterPart", pICMSInterPart);
    v("vFCPUFDest", vFCPUFDest);
    v("vICMSUFDest", vICMSUFDest);
    v("vICMSUFRemet", vICMSUFRemet);
  }
  VX_IGUAL(TICMSUFDest);
};

struct TIPI {
  QString clEnq, CNPJProd, cSelo;
  int qSelo = 0;
  QString cEnq;
  TpcnCstIpi CST = ipiVazio;
  TDecimal vBC, qUnid, vUnid, pIPI, vIPI;
  template <class V> void Campos(V &v) {
    v("clEnq", clEnq);
    v("CNPJProd", CNPJProd);
    v("cSelo", cSelo);
    v("qSelo", qSelo);
    v("cEnq", cEnq);
    // The code sits in one of two sibling groups, IPITrib or IPINT, tried in that order. The
    // remaining paths name IPITrib alone, so a document with IPINT fills CST and leaves base, rate
    // and amount at their initial values.
    v("CST", CST, "IPITrib/CST|IPINT/CST");
    v("vBC", vBC, "IPITrib/vBC");
    v("qUnid", qUnid, "IPITrib/qUnid");
    v("vUnid", vUnid, "IPITrib/vUnid");
    v("pIPI", pIPI, "IPITrib/pIPI");
    v("vIPI", vIPI, "IPITrib/vIPI");
  }
  VX_IGUAL(TIPI);
};

struct TII {
  TDecimal vBc, vDespAdu, vII, vIOF;
  template <class V> void Campos(V &v) {
    // The field ends in a small c and the tag in a capital one, which the path bridges; TPISST
    // does the same.
    v("vBc", vBc, "vBC");
    v("vDespAdu", vDespAdu);
    v("vII", vII);
    v("vIOF", vIOF);
  }
  VX_IGUAL(TII);
};

struct TPIS {
  TpcnCstPis CST = pisVazio;
  // Two ways of charging share the record: vBC with the percentage pPIS, or the quantity qBCProd
  // with the amount per unit vAliqProd. TCOFINS is laid out alike, so a change to one usually
  // belongs in the other.
  TDecimal vBC, pPIS, vPIS, qBCProd, vAliqProd;
  template <class V> void Campos(V &v) {
    v("CST", CST);
    v("vBC", vBC);
    v("pPIS", pPIS);
    v("vPIS", vPIS);
    v("qBCProd", qBCProd);
    v("vAliqProd", vAliqProd);
  }
  VX_IGUAL(TPIS);
};

struct TPISST {
  TDecimal vBc, pPis, qBCProd, vAliqProd, vPIS;
  // Starts at tieNenhum rather than at a yes or no, so code that tests it has to allow for a third
  // state. TCOFINSST has the matching field.
  TIndicador indSomaPISST = tieNenhum;
  template <class V> void Campos(V &v) {
    v("vBc", vBc, "vBC");
    v("pPis", pPis, "pPIS");
    v("qBCProd", qBCProd);
    v("vAliqProd", vAliqProd);
    v("vPIS", vPIS);
    v("indSomaPISST", indSomaPISST);
  }
  VX_IGUAL(TPISST);
};

struct TCOFINS {
  TpcnCstCofins CST = cofVazio;
  TDecimal vBC, pCOFINS, vCOFINS, qBCProd, vAliqProd;
  template <class V> void Campos(V &v) {
    v("CST", CST);
    v("vBC", vBC);
    v("pCOFINS", pCOFINS);
    v("vCOFINS", vCOFINS);
    v("qBCProd", qBCProd);
    v("vAliqProd", vAliqProd);
  }
  VX_IGUAL(TCOFINS);
};

struct TCOFINSST {
  TDecimal vBC, pCOFINS, qBCProd, vAliqProd, vCOFINS;
  TIndicador indSomaCOFINSST = tieNenhum;
  template <class V> void Campos(V &v) {
    v("vBC", vBC);
    v("pCOFINS", pCOFINS);
    v("qBCProd", qBCProd);
    v("vAliqProd", vAliqProd);
    v("vCOFINS", vCOFINS);
    v("indSomaCOFINSST", indSomaCOFINSST);
  }
  VX_IGUAL(TCOFINSST);
};

struct TISSQN {
  TDecimal vBC, vAliq, vISSQN;
  int cMunFG = 0;
  // The service code is text because its dots and zeros matter: "01.07" would turn into 1.07 as a
  // number.
  QString cListServ, cSitTrib;
  TDecimal vDeducao, vOutro, vDescIncond, vDescCond;
  TpcnindISSRet indISSRet = iirNenhum;
  TDecimal vISSRet;
  TpcnindISS indISS = iiExigivel;
  QString cServico;
  int cMun = 0, cPais = 0;
  QString nProcesso;
  TpcnindIncentivo indIncentivo = iiNao;
  template <class V> void Campos(V &v) {
    v("vBC", vBC);
    v("vAliq", vAliq);
    v("vISSQN", vISSQN);
    v("cMunFG", cMunFG);
    v("cListServ", cListServ);
    v("cSitTrib", cSitTrib);
    v("vDeducao", vDeducao);
    v("vOutro", vOutro);
    v("vDescIncond", vDescIncond);
    v("vDescCond", vDescCond);
    v("indISSRet", indISSRet);
    v("vISSRet", vISSRet);
    v("indISS", indISS);
    v("cServico", cServico);
    v("cMun", cMun);
    v("cPais", cPais);
    v("nProcesso", nProcesso);
    v("indIncentivo", indIncentivo);
  }
  VX_IGUAL(TISSQN);
};

// Selective tax (group IS).
struct TgIS {
  // Shares the enum type of the IBS/CBS codes, so a value added there becomes available here too.
  TCSTIBSCBS CSTIS = cstNenhum;
  QString cClassTribIS;
  double vBCIS = 0, pIS = 0;
  double pISEspec = 0; // specific rate, written as adRemIS
  QString uTrib;
  double qTrib = 0, vIS = 0;
  template <class V> void Campos(V &v) {
    v("CSTIS", CSTIS);
    v("cClassTribIS", cClassTribIS);
    v("vBCIS", vBCIS);
    v("pIS", pIS);
    v("pISEspec", pISEspec, "adRemIS");
    v("uTrib", uTrib);
    v("qTrib", qTrib);
    v("vIS", vIS);
  }
  VX_IGUAL(TgIS);
};

struct TgDif {
  // Used by the state, municipal and CBS groups alike. A tag added here is looked up in all three.
  double pDif = 0, vDif = 0;
  template <class V> void Campos(V &v) {
    v("pDif", pDif);
    v("vDif", vDif);
  }
  VX_IGUAL(TgDif);
};

struct TgDevTrib {
  double vDevTrib = 0;
  template <class V> void Campos(V &v) { v("vDevTrib", vDevTrib); }
  VX_IGUAL(TgDevTrib);
};

struct TgRed {
  // Both figures are stored as given. Changing the reduction does not refresh the effective rate,
  // so the two have to be set together.
  double pRedAliq = 0, pAliqEfet = 0;
  template <class V> void Campos(V &v) {
    v("pRedAliq", pRedAliq);
    v("pAliqEfet", pAliqEfet);
  }
  VX_IGUAL(TgRed);
};

// Generates one tax group; only the type name and the names of the rate and the amount vary. The #
// operator turns the parameter into text, so field, dump name and tag cannot drift apart. VX_IGUAL
// is expanded at the point of use and must still be defined there.
#define VX_GRUPO_TRIBUTO(Classe, Aliq, Valor)                                                      \
  struct Classe {                                                                                  \
    double Aliq = 0;                                                                               \
    TgDif gDif;                                                                                    \
    TgDevTrib gDevTrib;                                                                            \
    TgRed gRed;                                                                                    \
    double Valor = 0;                                                                              \
    template <class V> void Campos(V &v) {                                                         \
      v(#Aliq, Aliq);                                                                              \
      v("gDif", gDif);                                                                             \
      v("gDevTrib", gDevTrib);                                                                     \
      v("gRed", gRed);                                                                             \
      v(#Valor, Valor);                                                                            \
    }                                                                                              \
    VX_IGUAL(Classe);                                                                              \
  }
// Becomes struct TgIBSUF with double pIBSUF, the three shared sub-groups and double vIBSUF, listed
// as "pIBSUF" and "vIBSUF". The semicolon after the call is required, since the macro ends at the
// closing brace of the struct.
VX_GRUPO_TRIBUTO(TgIBSUF, pIBSUF, vIBSUF);
VX_GRUPO_TRIBUTO(TgIBSMun, pIBSMun, vIBSMun);
VX_GRUPO_TRIBUTO(TgCBS, pCBS, vCBS);
#undef VX_GRUPO_TRIBUTO

struct TgTribRegular {
  // A code of its own, separate from the CST of the enclosing TIBSCBS. Changing one leaves the
  // other as it was.
  TCSTIBSCBS CSTReg = cstNenhum;
  QString cClassTribReg;
  double pAliqEfetRegIBSUF = 0, vTribRegIBSUF = 0, pAliqEfetRegIBSMun = 0, vTribRegIBSMun = 0;
  double pAliqEfetRegCBS = 0, vTribRegCBS = 0;
  template <class V> void Campos(V &v) {
    v("CSTReg", CSTReg);
    v("cClassTribReg", cClassTribReg);
    v("pAliqEfetRegIBSUF", pAliqEfetRegIBSUF);
    v("vTribRegIBSUF", vTribRegIBSUF);
    v("pAliqEfetRegIBSMun", pAliqEfetRegIBSMun);
    v("vTribRegIBSMun", vTribRegIBSMun);
    v("pAliqEfetRegCBS", pAliqEfetRegCBS);
    v("vTribRegCBS", vTribRegCBS);
  }
  VX_IGUAL(TgTribRegular);
};

struct TgTribCompraGov {
  double pAliqIBSUF = 0, vTribIBSUF = 0, pAliqIBSMun = 0, vTribIBSMun = 0, pAliqCBS = 0,
         vTribCBS = 0;
  template <class V> void Campos(V &v) {
    v("pAliqIBSUF", pAliqIBSUF);
    v("vTribIBSUF", vTribIBSUF);
    v("pAliqIBSMun", pAliqIBSMun);
    v("vTribIBSMun", vTribIBSMun);
    v("pAliqCBS", pAliqCBS);
    v("vTribCBS", vTribCBS);
  }
  VX_IGUAL(TgTribCompraGov);
};

struct TgIBSCBS {
  // vIBS is kept beside the state and municipal amounts in gIBSUF and gIBSMun and is not derived
  // from them. Code that alters either part must set vIBS again.
  double vBC = 0, vIBS = 0;
  TgIBSUF gIBSUF;
  TgIBSMun gIBSMun;
  TgCBS gCBS;
  TgTribRegular gTribRegular;
  TgTribCompraGov gTribCompraGov;
  template <class V> void Campos(V &v) {
    v("vBC", vBC);
    v("vIBS", vIBS);
    v("gIBSUF", gIBSUF);
    v("gIBSMun", gIBSMun);
    v("gCBS", gCBS);
    v("gTribRegular", gTribRegular);
    v("gTribCompraGov", gTribCompraGov);
  }
  VX_IGUAL(TgIBSCBS);
};

// Single-phase fuel taxation. The layout splits each sub-group into an IBS and a CBS part
// (gIBSMonoAdRem / gCBSMonoAdRem); the model keeps them together.
struct TgMonoPadrao {
  double qBCMono = 0, adRemIBS = 0, adRemCBS = 0, vIBSMono = 0, vCBSMono = 0;
  template <class V> void Campos(V &v) {
    // The quantity stands in both branches but is kept once. If both say 100, the field is 100; if
    // they differ, the IBS branch wins because it comes first. Should the IBS branch be missing,
    // the CBS one supplies it.
    v("qBCMono", qBCMono, "gIBSMonoAdRem/gMonoPadrao/qBCMono|gCBSMonoAdRem/gMonoPadrao/qBCMono");
    // The path starts at gIBSCBSMono itself and not at a gMonoPadrao element, because the parent
    // passes its own element down with ".".
    v("adRemIBS", adRemIBS, "gIBSMonoAdRem/gMonoPadrao/adRemIBS");
    v("adRemCBS", adRemCBS, "gCBSMonoAdRem/gMonoPadrao/adRemCBS");
    v("vIBSMono", vIBSMono, "gIBSMonoAdRem/gMonoPadrao/vIBSMono");
    v("vCBSMono", vCBSMono, "gCBSMonoAdRem/gMonoPadrao/vCBSMono");
  }
  VX_IGUAL(TgMonoPadrao);
};

struct TgMonoReten {
  double qBCMonoReten = 0, adRemIBSReten = 0, vIBSMonoReten = 0, adRemCBSReten = 0,
         vCBSMonoReten = 0;
  template <class V> void Campos(V &v) {
    v("qBCMonoReten", qBCMonoReten,
      "gIBSMonoAdRem/gMonoReten/qBCMonoReten|gCBSMonoAdRem/gMonoReten/qBCMonoReten");
    v("adRemIBSReten", adRemIBSReten, "gIBSMonoAdRem/gMonoReten/adRemIBSReten");
    v("vIBSMonoReten", vIBSMonoReten, "gIBSMonoAdRem/gMonoReten/vIBSMonoReten");
    v("adRemCBSReten", adRemCBSReten, "gCBSMonoAdRem/gMonoReten/adRemCBSReten");
    v("vCBSMonoReten", vCBSMonoReten, "gCBSMonoAdRem/gMonoReten/vCBSMonoReten");
  }
  VX_IGUAL(TgMonoReten);
};

struct TgMonoRet {
  double qBCMonoRet = 0, adRemIBSRet = 0, vIBSMonoRet = 0, adRemCBSRet = 0, vCBSMonoRet = 0;
  template <class V> void Campos(V &v) {
    // The three empty paths mean that quantity and rates of this group are not read from XML; the
    // two amounts are. After a read, an amount can therefore stand beside a quantity of zero.
    v("qBCMonoRet", qBCMonoRet, "");
    v("adRemIBSRet", adRemIBSRet, "");
    v("vIBSMonoRet", vIBSMonoRet, "gIBSMonoAdRem/gMonoRet/vIBSMonoRet");
    v("adRemCBSRet", adRemCBSRet, "");
    v("vCBSMonoRet", vCBSMonoRet, "gCBSMonoAdRem/gMonoRet/vCBSMonoRet");
  }
  VX_IGUAL(TgMonoRet);
};

struct TgMonoDif {
  double pDifIBS = 0, vIBSMonoDif = 0, pDifCBS = 0, vCBSMonoDif = 0;
  template <class V> void Campos(V &v) {
    // Read from documents of the earlier reform layout; the current one has no such group,
    // so the writer leaves it out.
    v("pDifIBS", pDifIBS, "gMonoDif/pDifIBS");
    v("vIBSMonoDif", vIBSMonoDif, "gMonoDif/vIBSMonoDif");
    v("pDifCBS", pDifCBS, "gMonoDif/pDifCBS");
    v("vCBSMonoDif", vCBSMonoDif, "gMonoDif/vCBSMonoDif");
  }
  VX_IGUAL(TgMonoDif);
};

struct TgIBSCBSMono {
  TgMonoPadrao gMonoPadrao;
  TgMonoReten gMonoReten;
  TgMonoRet gMonoRet;
  TgMonoDif gMonoDif;
  double vTotIBSMonoItem = 0, vTotCBSMonoItem = 0;
  template <class V> void Campos(V &v) {
    // These sub-groups have no element directly under gIBSCBSMono, so each gets the same element
    // and finds its tags by longer paths. Replacing "." by the field name would make those paths
    // start one level too deep.
    v("gMonoPadrao", gMonoPadrao, ".");
    v("gMonoReten", gMonoReten, ".");
    v("gMonoRet", gMonoRet, ".");
    v("gMonoDif", gMonoDif, ".");
    v("vTotIBSMonoItem", vTotIBSMonoItem);
    v("vTotCBSMonoItem", vTotCBSMonoItem);
  }
  VX_IGUAL(TgIBSCBSMono);
};

struct TgTransfCred {
  double vCBS = 0, vIBS = 0;
  template <class V> void Campos(V &v) {
    v("vCBS", vCBS);
    v("vIBS", vIBS);
  }
  VX_IGUAL(TgTransfCred);
};

struct TgAjusteCompet {
  // Text, so the month is not checked here; anything other than the form shown would be stored
  // unnoticed.
  QString competApur; // "YYYY-MM"
  double vCBS = 0, vIBS = 0;
  template <class V> void Campos(V &v) {
    v("competApur", competApur);
    v("vCBS", vCBS);
    v("vIBS", vIBS);
  }
  VX_IGUAL(TgAjusteCompet);
};

struct TgEstornoCred {
  // Serves the item (TIBSCBS) and the totals (TIBSCBSTot) alike, so a field added here appears in
  // both places of the layout.
  double vIBSEstCred = 0, vCBSEstCred = 0;
  template <class V> void Campos(V &v) {
    v("vIBSEstCred", vIBSEstCred);
    v("vCBSEstCred", vCBSEstCred);
  }
  VX_IGUAL(TgEstornoCred);
};

struct TgCredPres {
  double pCredPres = 0, vCredPres = 0, vCredPresCondSus = 0;
  template <class V> void Campos(V &v) {
    v("pCredPres", pCredPres);
    v("vCredPres", vCredPres);
    v("vCredPresCondSus", vCredPresCondSus);
  }
  VX_IGUAL(TgCredPres);
};

struct TgCredPresOper {
  double vBCCredPres = 0;
  QString cCredPres;
  // The same type twice, once for each tax. The tag inside is the same as well, so just the
  // enclosing group tells the IBS figures from the CBS ones.
  TgCredPres gIBSCredPres, gCBSCredPres;
  template <class V> void Campos(V &v) {
    v("vBCCredPres", vBCCredPres);
    v("cCredPres", cCredPres);
    v("gIBSCredPres", gIBSCredPres);
    v("gCBSCredPres", gCBSCredPres);
  }
  VX_IGUAL(TgCredPresOper);
};

struct TgCredPresIBSZFM {
  QString competApur;
  TtpCredPresIBSZFM tpCredPresIBSZFM = tcpNenhum;
  double vCredPresIBSZFM = 0;
  template <class V> void Campos(V &v) {
    v("competApur", competApur);
    v("tpCredPresIBSZFM", tpCredPresIBSZFM);
    v("vCredPresIBSZFM", vCredPresIBSZFM);
  }
  VX_IGUAL(TgCredPresIBSZFM);
};

struct TIBSCBS {
  TCSTIBSCBS CST = cstNenhum;
  QString cClassTrib;
  TIndicador indDoacao = tieNenhum;
  // The groups below all exist at once, although an item normally fills a few of them. No member
  // marks which ones apply; a writer has to decide from CST and the contents.
  TgIBSCBS gIBSCBS;
  TgIBSCBSMono gIBSCBSMono;
  TgTransfCred gTransfCred;
  TgAjusteCompet gAjusteCompet;
  TgEstornoCred gEstornoCred;
  TgCredPresOper gCredPresOper;
  TgCredPresIBSZFM gCredPresIBSZFM;
  template <class V> void Campos(V &v) {
    v("CST", CST);
    v("cClassTrib", cClassTrib);
    v("indDoacao", indDoacao);
    v("gIBSCBS", gIBSCBS);
    v("gIBSCBSMono", gIBSCBSMono);
    v("gTransfCred", gTransfCred);
    v("gAjusteCompet", gAjusteCompet);
    v("gEstornoCred", gEstornoCred);
    v("gCredPresOper", gCredPresOper);
    v("gCredPresIBSZFM", gCredPresIBSZFM);
  }
  VX_IGUAL(TIBSCBS);
};

struct TImposto {
  TDecimal vTotTrib;
  TICMS ICMS;
  TIPI IPI;
  TII II;
  TPIS PIS;
  TPISST PISST;
  TCOFINS COFINS;
  TCOFINSST COFINSST;
  TISSQN ISSQN;
  TICMSUFDest ICMSUFDest;
  TgIS ISel;
  TIBSCBS IBSCBS;
  template <class V> void Campos(V &v) {
    v("vTotTrib", vTotTrib);
    // ICMS holds one child whose tag depends on the tax case, such as ICMS00 or ICMS60, so the
    // path takes whichever is there. That tag is not stored: afterwards CST or CSOSN is what tells
    // the case. PIS and COFINS work the same way below.
    v("ICMS", ICMS, "ICMS/*");
    v("IPI", IPI);
    v("II", II);
    v("PIS", PIS, "PIS/*");
    v("PISST", PISST);
    v("COFINS", COFINS, "COFINS/*");
    v("COFINSST", COFINSST);
    v("ISSQN", ISSQN);
    v("ICMSUFDest", ICMSUFDest);
    // The XML tag is IS, while code and dump say ISel. Searching for one name will not find the
    // other.
    v("ISel", ISel, "IS");
    v("IBSCBS", IBSCBS);
  }
  VX_IGUAL(TImposto);
};

struct TobsItem {
  QString xCampo, xTexto;
  template <class V> void Campos(V &v) {
    // The field name is an attribute of the element and the text a child tag. The type is used for
    // remarks on a single item and for the lists in TInfAdic, so this path serves both.
    v("xCampo", xCampo, "@xCampo");
    v("xTexto", xTexto);
  }
  VX_IGUAL(TobsItem);
};

struct TDFeReferenciado {
  QString chaveAcesso;
  int nItem = 0;
  template <class V> void Campos(V &v) {
    v("chaveAcesso", chaveAcesso);
    v("nItem", nItem);
  }
  VX_IGUAL(TDFeReferenciado);
};

struct TDetCollectionItem {
  TProd Prod;
  TImposto Imposto;
  TDecimal pDevol, vIPIDevol;
  QString infAdProd;
  // Single remarks, one of each kind per item, whereas TInfAdic holds lists of the same type for
  // the whole document.
  TobsItem obsCont, obsFisco;
  TDecimal vItem;
  TDFeReferenciado DFeReferenciado;
  template <class V> void Campos(V &v) {
    v("Prod", Prod, "prod");
    v("Imposto", Imposto, "imposto");
    // The returned-goods group is flattened into the item: pDevol lies one level down and
    // vIPIDevol two, inside an IPI element of that group which is unrelated to Imposto.IPI.
    v("pDevol", pDevol, "impostoDevol/pDevol");
    v("vIPIDevol", vIPIDevol, "impostoDevol/IPI/vIPIDevol");
    v("infAdProd", infAdProd);
    v("obsCont", obsCont, "obsItem/obsCont");
    v("obsFisco", obsFisco, "obsItem/obsFisco");
    v("vItem", vItem);
    v("DFeReferenciado", DFeReferenciado);
  }
  VX_IGUAL(TDetCollectionItem);
};
using TDetCollection = TOvraLista<TDetCollectionItem>;

// ------------------------------------------------------------------------------ totals

struct TICMSTot {
  // Totals are stored, not calculated: adding or changing an item in Det leaves them as they were,
  // and the code that edits items must sum them again. TDecimal keeps such sums exact; ten times
  // 0.10 gives 1.00, where a double drifts slightly.
  TDecimal vBC, vICMS, vICMSDeson, vFCPUFDest, vICMSUFDest, vICMSUFRemet, vFCP, vBCST, vST;
  TDecimal vFCPST, vFCPSTRet, vProd, vFrete, vSeg, vDesc, vII, vIPI, vIPIDevol, vPIS, vCOFINS;
  TDecimal vOutro, vNF, vTotTrib, vICMSMono, vICMSMonoReten, vICMSMonoRet, qBCMono;
  TDecimal qBCMonoReten, qBCMonoRet;
  template <class V> void Campos(V &v) {
    v("vBC", vBC);
    v("vICMS", vICMS);
    v("vICMSDeson", vICMSDeson);
    v("vFCPUFDest", vFCPUFDest);
    v("vICMSUFDest", vICMSUFDest);
    v("vICMSUFRemet", vICMSUFRemet);
    v("vFCP", vFCP);
    v("vBCST", vBCST);
    v("vST", vST);
    v("vFCPST", vFCPST);
    v("vFCPSTRet", vFCPSTRet);
    v("vProd", vProd);
    v("vFrete", vFrete);
    v("vSeg", vSeg);
    v("vDesc", vDesc);
    v("vII", vII);
    v("vIPI", vIPI);
    v("vIPIDevol", vIPIDevol);
    v("vPIS", vPIS);
    v("vCOFINS", vCOFINS);
    v("vOutro", vOutro);
    v("vNF", vNF);
    v("vTotTrib", vTotTrib);
    v("vICMSMono", vICMSMono);
    v("vICMSMonoReten", vICMSMonoReten);
    v("vICMSMonoRet", vICMSMonoRet);
    v("qBCMono", qBCMono);
    v("qBCMonoReten", qBCMonoReten);
    v("qBCMonoRet", qBCMonoRet);
  }
  VX_IGUAL(TICMSTot);
};

struct TISSQNtot {
  TDecimal vServ, vBC, vISS, vPIS, vCOFINS;
  TDataHora dCompet;
  TDecimal vDeducao, vOutro, vDescIncond, vDescCond, vISSRet;
  TpcnRegTribISSQN cRegTrib = RTISSNenhum;
  template <class V> void Campos(V &v) {
    v("vServ", vServ);
    v("vBC", vBC);
    v("vISS", vISS);
    v("vPIS", vPIS);
    v("vCOFINS", vCOFINS);
    v("dCompet", dCompet);
    v("vDeducao", vDeducao);
    v("vOutro", vOutro);
    v("vDescIncond", vDescIncond);
    v("vDescCond", vDescCond);
    v("vISSRet", vISSRet);
    v("cRegTrib", cRegTrib);
  }
  VX_IGUAL(TISSQNtot);
};

struct TretTrib {
  TDecimal vRetPIS, vRetCOFINS, vRetCSLL, vBCIRRF, vIRRF, vBCRetPrev, vRetPrev;
  template <class V> void Campos(V &v) {
    v("vRetPIS", vRetPIS);
    v("vRetCOFINS", vRetCOFINS);
    v("vRetCSLL", vRetCSLL);
    v("vBCIRRF", vBCIRRF);
    v("vIRRF", vIRRF);
    v("vBCRetPrev", vBCRetPrev);
    v("vRetPrev", vRetPrev);
  }
  VX_IGUAL(TretTrib);
};

struct TISTot {
  double vIS = 0;
  template <class V> void Campos(V &v) { v("vIS", vIS); }
  VX_IGUAL(TISTot);
};

struct TgIBSUFTot {
  // Close to TgIBSMunTot, but the last field carries a different tag, which is why the two are
  // separate types. A change to the common fields has to be made in both, and in TgCBSTot.
  double vDif = 0, vDevTrib = 0, vIBSUF = 0;
  template <class V> void Campos(V &v) {
    v("vDif", vDif);
    v("vDevTrib", vDevTrib);
    v("vIBSUF", vIBSUF);
  }
  VX_IGUAL(TgIBSUFTot);
};

struct TgIBSMunTot {
  double vDif = 0, vDevTrib = 0, vIBSMun = 0;
  template <class V> void Campos(V &v) {
    v("vDif", vDif);
    v("vDevTrib", vDevTrib);
    v("vIBSMun", vIBSMun);
  }
  VX_IGUAL(TgIBSMunTot);
};

struct TgIBSTot {
  TgIBSUFTot gIBSUF;
  TgIBSMunTot gIBSMun;
  // Held apart from the amounts in gIBSUF and gIBSMun, like vIBS at item level, and to be updated
  // with them.
  double vIBS = 0, vCredPres = 0, vCredPresCondSus = 0;
  template <class V> void Campos(V &v) {
    v("gIBSUF", gIBSUF);
    v("gIBSMun", gIBSMun);
    v("vIBS", vIBS);
    v("vCredPres", vCredPres);
    v("vCredPresCondSus", vCredPresCondSus);
  }
  VX_IGUAL(TgIBSTot);
};

struct TgCBSTot {
  double vDif = 0, vDevTrib = 0, vCBS = 0, vCredPres = 0, vCredPresCondSus = 0;
  template <class V> void Campos(V &v) {
    v("vDif", vDif);
    v("vDevTrib", vDevTrib);
    v("vCBS", vCBS);
    v("vCredPres", vCredPres);
    v("vCredPresCondSus", vCredPresCondSus);
  }
  VX_IGUAL(TgCBSTot);
};

struct TgMonoTot {
  double vIBSMono = 0, vCBSMono = 0, vIBSMonoReten = 0, vCBSMonoReten = 0, vIBSMonoRet = 0,
         vCBSMonoRet = 0;
  template <class V> void Campos(V &v) {
    v("vIBSMono", vIBSMono);
    v("vCBSMono", vCBSMono);
    v("vIBSMonoReten", vIBSMonoReten);
    v("vCBSMonoReten", vCBSMonoReten);
    v("vIBSMonoRet", vIBSMonoRet);
    v("vCBSMonoRet", vCBSMonoRet);
  }
  VX_IGUAL(TgMonoTot);
};

struct TIBSCBSTot {
  double vBCIBSCBS = 0;
  TgIBSTot gIBS;
  TgCBSTot gCBS;
  TgMonoTot gMono;
  TgEstornoCred gEstornoCred;
  template <class V> void Campos(V &v) {
    v("vBCIBSCBS", vBCIBSCBS);
    v("gIBS", gIBS);
    v("gCBS", gCBS);
    v("gMono", gMono);
    v("gEstornoCred", gEstornoCred);
  }
  VX_IGUAL(TIBSCBSTot);
};

struct TTotal {
  TICMSTot ICMSTot;
  TISSQNtot ISSQNtot;
  TretTrib retTrib;
  TISTot ISTot;
  TIBSCBSTot IBSCBSTot;
  // A double, while ICMSTot.vNF is a TDecimal. Comparing or adding the two needs a conversion, and
  // with it a decision on rounding.
  double vNFTot = 0;
  template <class V> void Campos(V &v) {
    v("ICMSTot", ICMSTot);
    v("ISSQNtot", ISSQNtot);
    v("retTrib", retTrib);
    v("ISTot", ISTot);
    v("IBSCBSTot", IBSCBSTot);
    v("vNFTot", vNFTot);
  }
  VX_IGUAL(TTotal);
};

// ------------------------------------------------------------------------------ transport

struct TTransporta {
  // The address is one line of text with city and state beside it, not a TEndereco, so there is no
  // city code or postal code to read.
  QString CNPJCPF, xNome, IE, xEnder, xMun, UF;
  template <class V> void Campos(V &v) {
    v("CNPJCPF", CNPJCPF, "CNPJ|CPF");
    v("xNome", xNome);
    v("IE", IE);
    v("xEnder", xEnder);
    v("xMun", xMun);
    v("UF", UF);
  }
  VX_IGUAL(TTransporta);
};

struct TretTransp {
  TDecimal vServ, vBCRet, pICMSRet, vICMSRet;
  QString CFOP;
  int cMunFG = 0;
  template <class V> void Campos(V &v) {
    v("vServ", vServ);
    v("vBCRet", vBCRet);
    v("pICMSRet", pICMSRet);
    v("vICMSRet", vICMSRet);
    v("CFOP", CFOP);
    v("cMunFG", cMunFG);
  }
  VX_IGUAL(TretTransp);
};

struct TVeiculo {
  // One type for the towing vehicle and for each trailer in Reboque; a field added here is looked
  // up in both.
  QString placa, UF, RNTC;
  template <class V> void Campos(V &v) {
    v("placa", placa);
    v("UF", UF);
    v("RNTC", RNTC);
  }
  VX_IGUAL(TVeiculo);
};
using TveicTransp = TVeiculo;
using TReboqueCollectionItem = TVeiculo;

struct TLacresCollectionItem {
  QString nLacre;
  template <class V> void Campos(V &v) { v("nLacre", nLacre); }
  VX_IGUAL(TLacresCollectionItem);
};

struct TVolCollectionItem {
  int qVol = 0;
  QString esp, marca, nVol;
  TDecimal pesoL, pesoB;
  // Belongs to this volume. TOvraLista::Add clones a volume together with its seals, so seals
  // added later to the original do not show up in the stored one.
  TOvraLista<TLacresCollectionItem> Lacres;
  template <class V> void Campos(V &v) {
    v("qVol", qVol);
    v("esp", esp);
    v("marca", marca);
    v("nVol", nVol);
    v("pesoL", pesoL);
    v("pesoB", pesoB);
    v("Lacres", Lacres, "lacres");
  }
  VX_IGUAL(TVolCollectionItem);
};
using TVolCollection = TOvraLista<TVolCollectionItem>;

struct TTransp {
  // Starts at a real mode, so an untouched record already states who pays the freight. Other
  // arrangements have to be set.
  TpcnModalidadeFrete modFrete = mfContaEmitente;
  TTransporta Transporta;
  TretTransp retTransp;
  TveicTransp veicTransp;
  TVolCollection Vol;
  TOvraLista<TReboqueCollectionItem> Reboque;
  QString vagao, balsa;
  template <class V> void Campos(V &v) {
    v("modFrete", modFrete);
    v("Transporta", Transporta, "transporta");
    v("retTransp", retTransp);
    v("veicTransp", veicTransp);
    v("Vol", Vol, "vol");
    v("Reboque", Reboque, "reboque");
    v("vagao", vagao);
    v("balsa", balsa);
  }
  VX_IGUAL(TTransp);
};

// ------------------------------------------------------------------------------ payment

struct TFat {
  QString nFat;
  // The net amount is not worked out here. With 100.00 and a discount of 10.00 the caller sets
  // 90.00 itself, and again after each change.
  TDecimal vOrig, vDesc, vLiq;
  template <class V> void Campos(V &v) {
    v("nFat", nFat);
    v("vOrig", vOrig);
    v("vDesc", vDesc);
    v("vLiq", vLiq);
  }
  VX_IGUAL(TFat);
};

struct TDupCollectionItem {
  // Text, so an instalment number such as "001" keeps its zeros.
  QString nDup;
  TDataHora dVenc;
  TDecimal vDup;
  template <class V> void Campos(V &v) {
    v("nDup", nDup);
    v("dVenc", dVenc);
    v("vDup", vDup);
  }
  VX_IGUAL(TDupCollectionItem);
};

struct TCobr {
  TFat Fat;
  TOvraLista<TDupCollectionItem> Dup;
  template <class V> void Campos(V &v) {
    v("Fat", Fat, "fat");
    v("Dup", Dup, "dup");
  }
  VX_IGUAL(TCobr);
};

struct TpagCollectionItem {
  // A fresh payment counts as cash. Code that adds another kind must set this, not just the card
  // fields.
  TpcnFormaPagamento tPag = fpDinheiro;
  QString xPag;
  TDecimal vPag;
  TtpIntegra tpIntegra = tiNaoInformado;
  QString CNPJ, tBand, cAut;
  TpcnIndicadorPagamento indPag = ipNenhum;
  TDataHora dPag;
  QString CNPJPag, UFPag, CNPJReceb, idTermPag;
  template <class V> void Campos(V &v) {
    v("tPag", tPag);
    v("xPag", xPag);
    v("vPag", vPag);
    // The card group is flattened into the payment, so its fields are present for cash too. Their
    // tags are scattered in the list below, but each path names card, which keeps them apart from
    // the payment's own CNPJPag and UFPag.
    v("tpIntegra", tpIntegra, "card/tpIntegra");
    v("CNPJ", CNPJ, "card/CNPJ");
    v("tBand", tBand, "card/tBand");
    v("cAut", cAut, "card/cAut");
    v("indPag", indPag);
    v("dPag", dPag);
    v("CNPJPag", CNPJPag);
    v("UFPag", UFPag);
    v("CNPJReceb", CNPJReceb, "card/CNPJReceb");
    v("idTermPag", idTermPag, "card/idTermPag");
  }
  VX_IGUAL(TpagCollectionItem);
};

// The payment list also carries the change given back (vTroco).
class TpagCollection : public TOvraLista<TpagCollectionItem> {
public:
  // Lives outside the items, so the inherited Clear does not reset it; reusing the list for
  // another document means setting it again.
  TDecimal vTroco;
  // Hides the base method, which is not virtual: called through a TOvraLista reference, the base
  // version runs and copies the items alone. Plain assignment does not pass through here; the
  // implicit operator= copies base and vTroco by itself.
  void Assign(const TpagCollection &o) {
    TOvraLista<TpagCollectionItem>::Assign(o);
    vTroco = o.vTroco;
  }
  // Without this the inherited operator would decide, and two payment lists that differ in the
  // change alone would count as equal.
  bool operator==(const TpagCollection &o) const {
    return vTroco == o.vTroco && TOvraLista<TpagCollectionItem>::operator==(o);
  }
};

struct TinfIntermed {
  QString CNPJ, idCadIntTran;
  template <class V> void Campos(V &v) {
    v("CNPJ", CNPJ);
    v("idCadIntTran", idCadIntTran);
  }
  VX_IGUAL(TinfIntermed);
};

// ------------------------------------------------------------------------------ additional

struct TprocRefCollectionItem {
  QString nProc;
  TpcnIndicadorProcesso indProc = ipSEFAZ;
  TpcnTipoAtoConcessorio tpAto = tacNenhum;
  template <class V> void Campos(V &v) {
    v("nProc", nProc);
    v("indProc", indProc);
    v("tpAto", tpAto);
  }
  VX_IGUAL(TprocRefCollectionItem);
};

struct TInfAdic {
  QString infAdFisco, infCpl;
  TOvraLista<TobsItem> obsCont, obsFisco;
  TOvraLista<TprocRefCollectionItem> procRef;
  template <class V> void Campos(V &v) {
    v("infAdFisco", infAdFisco);
    v("infCpl", infCpl);
    v("obsCont", obsCont);
    v("obsFisco", obsFisco);
    v("procRef", procRef);
  }
  VX_IGUAL(TInfAdic);
};

struct TExporta {
  QString UFembarq, xLocEmbarq, UFSaidaPais, xLocExporta, xLocDespacho;
  template <class V> void Campos(V &v) {
    // Not read from XML, unlike UFSaidaPais and xLocExporta below. Both stay in the dump and the
    // comparison, so a value set by code is still visible there.
    v("UFembarq", UFembarq, "");
    v("xLocEmbarq", xLocEmbarq, "");
    v("UFSaidaPais", UFSaidaPais);
    v("xLocExporta", xLocExporta);
    v("xLocDespacho", xLocDespacho);
  }
  VX_IGUAL(TExporta);
};

struct TCompra {
  QString xNEmp, xPed, xCont;
  template <class V> void Campos(V &v) {
    v("xNEmp", xNEmp);
    v("xPed", xPed);
    v("xCont", xCont);
  }
  VX_IGUAL(TCompra);
};

struct TForDiaCollectionItem {
  int dia = 0;
  TDecimal qtde;
  template <class V> void Campos(V &v) {
    // The day is an attribute of the element; the quantity is a child tag. Neither the range of
    // the day nor repeated days are checked by this type.
    v("dia", dia, "@dia");
    v("qtde", qtde);
  }
  VX_IGUAL(TForDiaCollectionItem);
};

struct TDeducCollectionItem {
  QString xDed;
  TDecimal vDed;
  template <class V> void Campos(V &v) {
    v("xDed", xDed);
    v("vDed", vDed);
  }
  VX_IGUAL(TDeducCollectionItem);
};

struct Tcana {
  QString safra, ref;
  TOvraLista<TForDiaCollectionItem> fordia;
  // Quantities as doubles, whereas the daily quantity qtde and the amounts of the group are
  // TDecimal. Summing the days into the month crosses from one type to the other.
  double qTotMes = 0, qTotAnt = 0, qTotGer = 0;
  TOvraLista<TDeducCollectionItem> deduc;
  TDecimal vFor, vTotDed, vLiqFor;
  template <class V> void Campos(V &v) {
    v("safra", safra);
    v("ref", ref);
    v("fordia", fordia, "forDia");
    v("qTotMes", qTotMes);
    v("qTotAnt", qTotAnt);
    v("qTotGer", qTotGer);
    v("deduc", deduc);
    v("vFor", vFor);
    v("vTotDed", vTotDed);
    v("vLiqFor", vLiqFor);
  }
  VX_IGUAL(Tcana);
};

struct TinfRespTec {
  QString CNPJ, xContato, email, fone;
  // The int drops leading zeros, so "01" is held as 1 and must be padded again where the tag needs
  // its fixed width.
  int idCSRT = 0;
  QString hashCSRT;
  template <class V> void Campos(V &v) {
    v("CNPJ", CNPJ);
    v("xContato", xContato);
    v("email", email);
    v("fone", fone);
    v("idCSRT", idCSRT);
    v("hashCSRT", hashCSRT);
  }
  VX_IGUAL(TinfRespTec);
};

struct TinfNFeSupl {
  QString qrCode, urlChave;
  template <class V> void Campos(V &v) {
    v("qrCode", qrCode);
    v("urlChave", urlChave);
  }
  VX_IGUAL(TinfNFeSupl);
};

struct TdefensivoCollectionItem {
  QString nReceituario, CPFRespTec;
  template <class V> void Campos(V &v) {
    v("nReceituario", nReceituario);
    v("CPFRespTec", CPFRespTec);
  }
  VX_IGUAL(TdefensivoCollectionItem);
};

struct TguiaTransito {
  QString UFGuia, tpGuia, serieGuia, nGuia;
  template <class V> void Campos(V &v) {
    v("UFGuia", UFGuia);
    v("tpGuia", tpGuia);
    v("serieGuia", serieGuia);
    v("nGuia", nGuia);
  }
  VX_IGUAL(TguiaTransito);
};

struct Tagropecuario {
  // Both members are present in each document; an empty list and a default guiaTransito stand for
  // an absent group.
  TOvraLista<TdefensivoCollectionItem> defensivo;
  TguiaTransito guiaTransito;
  template <class V> void Campos(V &v) {
    v("defensivo", defensivo);
    v("guiaTransito", guiaTransito);
  }
  VX_IGUAL(Tagropecuario);
};

// Filled back from the signed XML.
struct TSignature {
  // Copies of what the XML contains. Editing them does not sign anything, and a change to the
  // document after reading leaves these values stale.
  QString URI, DigestValue, SignatureValue, X509Certificate;
  template <class V> void Campos(V &v) {
    // In an XML signature this points at the signed element by its Id, so for an NF-e it is "#"
    // followed by the text in infNFe.ID.
    v("URI", URI, "SignedInfo/Reference/@URI");
    v("DigestValue", DigestValue, "SignedInfo/Reference/DigestValue");
    v("SignatureValue", SignatureValue);
    v("X509Certificate", X509Certificate, "KeyInfo/X509Data/X509Certificate");
  }
  VX_IGUAL(TSignature);
};

// The authority's protocol and the processed-document wrapper (nfeProc).
struct TProcNFe {
  TpcnTipoAmbiente tpAmb = taHomologacao;
  QString verAplic, chNFe;
  TDataHora dhRecbto;
  QString nProt, digVal;
  // Zero until an answer is stored, so an unset protocol can be told from one that carries a
  // status.
  int cStat = 0;
  QString xMotivo;
  QString Versao;
  int cMsg = 0;
  QString xMsg;
  QString XML_NFe;  // the signed NF-e, without its XML declaration
  QString XML_prot; // the protNFe element exactly as received
  QString PathNFe, PathRetConsReciNFe, PathRetConsSitNFe;

  // Builds the nfeProc text by copying the signed bytes (never re-serialised, so the signature
  // stays valid). False, and aXml untouched, when XML_NFe or XML_prot is empty or holds no NFe.
  bool GerarXML(QString &aXml) const;

  template <class V> void Campos(V &v) {
    v("tpAmb", tpAmb);
    v("verAplic", verAplic);
    v("chNFe", chNFe);
    v("dhRecbto", dhRecbto);
    v("nProt", nProt);
    v("digVal", digVal);
    v("cStat", cStat);
    v("xMotivo", xMotivo);
    // Text here, so the spelling of the version is kept, while TinfNFe holds a double. The empty
    // path means that a walk over the protocol does not fill it; some other code has to.
    v("Versao", Versao, "");
    v("cMsg", cMsg);
    v("xMsg", xMsg);
    // Whole documents and file paths are not tags, hence no path. They still take part in the
    // dump, which can make it long, and in the comparison.
    v("XML_NFe", XML_NFe, "");
    v("XML_prot", XML_prot, "");
    v("PathNFe", PathNFe, "");
    v("PathRetConsReciNFe", PathRetConsReciNFe, "");
    v("PathRetConsSitNFe", PathRetConsSitNFe, "");
  }
  VX_IGUAL(TProcNFe);
};

// ------------------------------------------------------------------------------ document

class TNFe {
public:
  // Everything is held by value, so copying a TNFe copies the whole document, lists included, and
  // the copy can be changed freely. It also means a large document is costly to pass by value; a
  // reference avoids that.
  TinfNFe infNFe;
  TIde Ide;
  TEmit Emit;
  TAvulsa Avulsa;
  TDest Dest;
  TRetirada Retirada;
  TEntrega Entrega;
  // Items are freed with the list, so a reference to one must not outlive the TNFe it came from.
  TDetCollection Det;
  TTotal Total;
  TTransp Transp;
  TCobr Cobr;
  TpagCollection pag;
  TinfIntermed infIntermed;
  TInfAdic InfAdic;
  TExporta exporta;
  TCompra compra;
  Tcana cana;
  TSignature Signature;
  TProcNFe ProcNFe;
  TautXMLCollection autXML;
  TinfNFeSupl infNFeSupl;
  TinfRespTec infRespTec;
  Tagropecuario agropecuario;

  // Paths are relative to the infNFe element.
  template <class V> void Campos(V &v) {
    // ID and Versao are attributes of infNFe itself, the element the walk starts from, so no
    // descent is wanted.
    v("infNFe", infNFe, ".");
    v("Ide", Ide, "ide");
    v("Emit", Emit, "emit");
    v("Avulsa", Avulsa, "avulsa");
    v("Dest", Dest, "dest");
    v("Retirada", Retirada, "retirada");
    v("Entrega", Entrega, "entrega");
    v("Det", Det, "det");
    v("Total", Total, "total");
    v("Transp", Transp, "transp");
    v("Cobr", Cobr, "cobr");
    // The list is made of the detPag elements inside pag; pag itself has no struct.
    v("pag", pag, "pag/detPag");
    // Listed apart because it is a sibling of detPag and not part of an item, so a visitor that
    // walks the list would miss it. The name "vTroco" therefore stands at document level in the
    // dump.
    v("vTroco", pag.vTroco, "pag/vTroco");
    v("infIntermed", infIntermed);
    v("InfAdic", InfAdic, "infAdic");
    v("exporta", exporta);
    v("compra", compra);
    v("cana", cana);
    // Signature is placed beside infNFe, not inside it, since it signs that element; the path
    // climbs to the common parent first. infNFeSupl lies at the same level.
    v("Signature", Signature, "../Signature");
    // The protocol is not under the NFe element, so a walk from infNFe skips it. The paths inside
    // TProcNFe apply when a walk starts at the element that holds those tags.
    v("ProcNFe", ProcNFe, "");
    v("autXML", autXML);
    v("infNFeSupl", infNFeSupl, "../infNFeSupl");
    v("infRespTec", infRespTec);
    v("agropecuario", agropecuario);
  }
  // Covers ProcNFe and Signature too, file paths included. The same invoice before and after
  // authorisation, or loaded from two places, can therefore compare as different; to compare the
  // business content, compare the groups one by one.
  bool operator==(const TNFe &) const = default;
};

#undef VX_IGUAL
