/*
 * Both lookups go through doResolve, which trims the values and falls back from the caller's
 * argument to the settings entry.
 */
#include "issuing/Helper.EnderecosSefaz.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Ini.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString doResolve(const QString &aInformado, const QString &aChave) {
  // A relative path given by the caller is returned as it is; the settings folder is applied just
  // to values read from the settings.
  if (!aInformado.trimmed().isEmpty()) return aInformado.trimmed();
  const QString valor =
      THelperIni::doLeString(Constantes::SECAO_PARAMETROS, aChave, QString()).trimmed();
  if (valor.isEmpty() || QDir::isAbsolutePath(valor)) return valor;
  return QFileInfo(THelperIni::doCaminhoArquivo(QString())).absoluteDir().filePath(valor);
}
} // namespace

QString THelperEnderecosSefaz::doArquivoServicos(const QString &aInformado) {
  return doResolve(aInformado, CHAVE_ARQUIVO_SERVICOS);
}

QString THelperEnderecosSefaz::doArquivoCAExtra(const QString &aInformado) {
  return doResolve(aInformado, CHAVE_ARQUIVO_CA);
}
