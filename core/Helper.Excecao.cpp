#include "core/Helper.Excecao.h"

QString MensagemDaExcecao(const std::exception &e) {
  if (auto v = dynamic_cast<const EVelarix *>(&e)) return v->Mensagem();
  return QString::fromUtf8(e.what());
}

void EVelarix::doRelancaComPrefixo(const QString &aPrefixo, const std::exception &e) {
  throw EVelarix(aPrefixo + MensagemDaExcecao(e));
}
