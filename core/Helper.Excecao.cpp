#include "core/Helper.Excecao.h"

QString MensagemDaExcecao(const std::exception &e) {
  if (auto v = dynamic_cast<const EVelarix *>(&e)) return v->Mensagem();
  if (dynamic_cast<const EAbortSilencioso *>(&e)) return QString();
  return QString::fromUtf8(e.what());
}

void EVelarix::doRelancaComPrefixo(const QString &aPrefixo, const std::exception &e) {
  // A silent abort stays silent through every layer that adds context.
  if (dynamic_cast<const EAbortSilencioso *>(&e)) throw EAbortSilencioso();
  throw EVelarix(aPrefixo + MensagemDaExcecao(e));
}
