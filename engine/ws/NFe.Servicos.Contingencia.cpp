// The state -> SVC map of the endpoint table: which virtual contingency authorizer serves each
// state while its own authorizer is down. Kept as data beside the addresses so that an updated
// table changes it without a new program.
#include "engine/ws/NFe.Servicos.h"

QString TServicosNFe::ContingenciaSVC(const QString &aModelo, const QString &aUF) const {
  const QString secao = aModelo + QStringLiteral("_CONTINGENCIA_SVC");
  QString valor;
  if (fSecoes.contains(secao.toUpper())) {
    valor = Valor(secao, aUF.trimmed());
  } else {
    TServicosNFe interna;
    interna.CarregarTexto(TabelaInterna(), QStringLiteral("OvraNFeServicos"));
    if (interna.fSecoes.contains(secao.toUpper())) valor = interna.Valor(secao, aUF.trimmed());
  }
  valor = valor.trimmed().toUpper();
  if (valor != QLatin1String("SVC-AN") && valor != QLatin1String("SVC-RS")) return {};
  return valor;
}
