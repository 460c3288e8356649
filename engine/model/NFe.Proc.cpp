#include "engine/model/NFe.Classes.h"

bool TProcNFe::GerarXML(QString &aXml) const {
  if (XML_NFe.isEmpty() || XML_prot.isEmpty()) return false;
  // Copy the signed NFe as it stands, from its start tag to its end tag: anything before it
  // (an XML declaration) stays out, and nothing inside is touched.
  const qsizetype inicio = XML_NFe.indexOf(QStringLiteral("<NFe xmlns"));
  const QString fim = QStringLiteral("</NFe>");
  const qsizetype final = XML_NFe.lastIndexOf(fim);
  if (inicio < 0 || final < inicio) return false;
  const QString versao = Versao.isEmpty() ? QStringLiteral("4.00") : Versao;
  aXml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
         QStringLiteral("<nfeProc versao=\"") + versao +
         QStringLiteral("\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">") +
         XML_NFe.mid(inicio, final + fim.size() - inicio) + XML_prot + QStringLiteral("</nfeProc>");
  return true;
}
