/*
 * Turns the INI text of the endpoint table into sections in memory and resolves a service to its
 * address. Carregar chooses the source and hands the text to CarregarTexto, which replaces
 * whatever was loaded before. Localizar then walks from section to section until one holds a
 * usable address, asking Valor for the namespace and SOAP action kept in side sections. A table
 * has to be loaded first, because a lookup in an empty one raises the missing-section error.
 */
#include "engine/ws/NFe.Servicos.h"

#include "engine/base/EOvraNFeException.h"

#include <QFile>
#include <QSet>
#include <QStringConverter>
#include <QTextStream>

namespace {
const QString kAspas = QStringLiteral("\"");
}

// A resource that cannot be opened gives empty text, which loads as a table without sections; the
// error then appears at the first lookup.
QString TServicosNFe::TabelaInterna() {
  QFile f(QStringLiteral(":/OVRANFESERVICOS"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

void TServicosNFe::Carregar(const QString &aArquivo, const QString &aNomeRecurso) {
  // An empty or nonexistent path falls back to the built-in table. A file that exists but cannot
  // be opened raises an error instead, so the user's own table is not silently replaced.
  if (!aArquivo.isEmpty() && QFile::exists(aArquivo)) {
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
      throw EOvraNFeException(QStringLiteral("Erro ao ler o arquivo ") + kAspas + aArquivo +
                              kAspas);
    // The decoder must outlive the decoding: decode() only returns a view bound to it.
    QStringDecoder decodificador(QStringDecoder::Utf8);
    const QString texto = decodificador.decode(f.readAll());
    CarregarTexto(texto, aArquivo);
  } else {
    CarregarTexto(TabelaInterna(), aNomeRecurso);
  }
}

void TServicosNFe::CarregarTexto(const QString &aTexto, const QString &aNome) {
  fSecoes.clear();
  fNome = aNome;
  // Stays null until the first section header, so keys written above it are dropped.
  TSecao *atual = nullptr;
  const QStringList linhas = aTexto.split(QLatin1Char('\n'));
  for (QString linha : linhas) {
    linha = linha.trimmed();
    if (linha.isEmpty() || linha.startsWith(QLatin1Char(';')) || linha.startsWith(QLatin1Char('#')))
      continue;
    if (linha.startsWith(QLatin1Char('[')) && linha.endsWith(QLatin1Char(']'))) {
      QString nome = linha.mid(1, linha.size() - 2).trimmed();
      // A repeated header reopens the same entry: its keys are merged, and a later duplicate key
      // overwrites the earlier value.
      atual = &fSecoes[nome.toUpper()];
      atual->Nome = nome;
      continue;
    }
    // Splits at the first equals sign, so "a=b=c" gives key "a" and value "b=c" and an address may
    // contain the sign itself. Lines without a sign or with nothing before it are skipped.
    const qsizetype igual = linha.indexOf(QLatin1Char('='));
    if (!atual || igual <= 0) continue;
    const QString chave = linha.left(igual).trimmed();
    atual->Valores[chave.toUpper()] = linha.mid(igual + 1).trimmed();
    atual->Chaves[chave.toUpper()] = chave;
  }
}

// A missing section and a missing key both give an empty string, so callers cannot tell them
// apart.
QString TServicosNFe::Valor(const QString &aSecao, const QString &aChave) const {
  auto it = fSecoes.constFind(aSecao.toUpper());
  return it == fSecoes.constEnd() ? QString() : it->Valores.value(aChave.toUpper());
}

TEnderecoServico TServicosNFe::Localizar(const QString &aModelo, const QString &aChave,
                                         bool aProducao, const QString &aServico,
                                         double aVersao) const {
  // Model "NFe", key "SP" and aProducao false start at section "NFe_SP_H".
  QString secao = aModelo + QLatin1Char('_') + aChave + QLatin1Char('_') +
                  (aProducao ? QLatin1Char('P') : QLatin1Char('H'));
  // Upper-case names of the sections already entered. Since none may be entered twice, the loop
  // ends.
  QSet<QString> visitadas;
  const QString prefixo = aServico.toUpper() + QLatin1Char('_');
  while (true) {
    auto it = fSecoes.constFind(secao.toUpper());
    if (it == fSecoes.constEnd())
      throw EOvraNFeException(QStringLiteral("Sessão ") + kAspas + secao + kAspas +
                              QStringLiteral(", não encontrada no arquivo ") + kAspas + fNome +
                              kAspas);
    visitadas.insert(secao.toUpper());
    TEnderecoServico r;
    // Exact version first, then the greatest version not above the requested one, then the
    // plain service name.
    const QString exata = prefixo + QString::number(aVersao, 'f', 2);
    QString chaveUsada;
    if (it->Valores.contains(exata)) {
      chaveUsada = exata;
    } else {
      // With keys for 2.00, 3.10 and 4.00, a request for 3.50 takes 3.10. Below any real version,
      // -1 lets the first match win, and the 1e-9 margin absorbs rounding of the parsed number.
      // Keys whose remainder is not a number are passed over.
      double melhor = -1;
      for (auto v = it->Valores.constBegin(); v != it->Valores.constEnd(); ++v) {
        if (!v.key().startsWith(prefixo)) continue;
        bool ok = false;
        const double versao = v.key().mid(prefixo.size()).toDouble(&ok);
        if (ok && versao <= aVersao + 1e-9 && versao > melhor) {
          melhor = versao;
          chaveUsada = v.key();
        }
      }
      if (chaveUsada.isEmpty() && it->Valores.contains(aServico.toUpper()))
        chaveUsada = aServico.toUpper();
    }
    // A key with an empty value counts as absent, so the search goes on to "Usar".
    if (!chaveUsada.isEmpty() && !it->Valores.value(chaveUsada).isEmpty()) {
      r.URL = it->Valores.value(chaveUsada);
      r.Secao = it->Nome;
      if (chaveUsada.startsWith(prefixo)) r.Versao = chaveUsada.mid(prefixo.size());
      // These two values are names of other sections, not the final texts. The side section is
      // asked for the same versioned key first and then for the plain service name; finding
      // neither leaves the field empty.
      const QString wsdl = it->Valores.value(QStringLiteral("WSDL"));
      const QString soap = it->Valores.value(QStringLiteral("SOAPACTION"));
      if (!wsdl.isEmpty()) {
        r.Namespace = Valor(wsdl, chaveUsada);
        if (r.Namespace.isEmpty()) r.Namespace = Valor(wsdl, aServico);
      }
      if (!soap.isEmpty()) {
        r.SoapAction = Valor(soap, chaveUsada);
        if (r.SoapAction.isEmpty()) r.SoapAction = Valor(soap, aServico);
      }
      return r;
    }
    const QString usar = it->Valores.value(QStringLiteral("USAR"));
    if (usar.isEmpty())
      throw EOvraNFeException(QStringLiteral("URL para o serviço ") + kAspas + aServico + kAspas +
                              QStringLiteral(" não encontrada na sessão ") + kAspas + it->Nome +
                              kAspas + QStringLiteral(" no arquivo ") + kAspas + fNome + kAspas);
    // Checked before moving on: if A uses B and B uses A, the error comes while B is being read
    // and names A.
    if (visitadas.contains(usar.toUpper()))
      throw EOvraNFeException(QStringLiteral("Redirecionamento circular detectado: Sessão ") +
                              kAspas + usar + kAspas + QStringLiteral(" no arquivo ") + kAspas +
                              fNome + kAspas);
    secao = usar;
  }
}
