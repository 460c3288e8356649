/*
 * Fetches company data and SMTP settings from the service over blocking HTTP and turns the JSON
 * answers into filled records. Both requests follow the same steps: check a precondition, GET with
 * a time-out, insist on status 200, parse, insist on a non-empty "result" object, then copy its
 * fields. A failure at one of these steps is thrown inside the try block and leaves through the
 * catch with the prefix of that request, so callers handle one kind of error and never receive a
 * half-filled record.
 */
#include "core/Helper.RequestPadrao.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Http.h"
#include "core/Helper.Json.h"
#include "core/Helper.System.h"

#include <QUrl>

namespace {

constexpr int TIMEOUT_CONSULTA_CNPJ_MS = 30000;
constexpr int TIMEOUT_CONSULTA_SMTP_MS = 30000;

const QString REGIME_SIMPLES = QStringLiteral("SIMPLES NACIONAL");
const QString REGIME_NORMAL = QStringLiteral("REGIME NORMAL");

} // namespace

QString THelperRequestPadrao::doRecursoCnpj(const QString &ACnpj, bool aAtualizado) {
  QString recurso = Constantes::API_CNPJ;
  // The CNPJ goes in first, yet typed text cannot pose as a later placeholder, because braces are
  // percent-encoded too. As an example, "1.2/3-4" becomes "1%2E2%2F3-4".
  recurso.replace(QStringLiteral("{cnpj}"),
                  QString::fromLatin1(QUrl::toPercentEncoding(ACnpj, {}, ".")));
  recurso.replace(QStringLiteral("{completa}"),
                  aAtualizado ? QStringLiteral("1") : QStringLiteral("0"));
  recurso.replace(QStringLiteral("{atualizacao}"), QStringLiteral("0"));
  return recurso;
}

std::unique_ptr<TDadosEmpresa> THelperRequestPadrao::RequestCnpjApi(const QString &ACnpj,
                                                                    bool aAtualizado) {
  try {
    // Checked before the request, so an empty field costs no network wait.
    if (ACnpj.isEmpty()) throw EVelarix(QStringLiteral("Informe um CNPJ para consulta !"));

    const THttpResposta resposta = THttpCliente::Get(
        THelperSystem::doUrlApi() + doRecursoCnpj(ACnpj, aAtualizado), TIMEOUT_CONSULTA_CNPJ_MS);
    if (resposta.Status != 200) throw EVelarix(QStringLiteral("Consulta não retornou dados !"));

    // The reader owns the parsed document, and the result pointer below points into it, so it must
    // stay alive until the last field is copied. Text that does not parse raises here and gets the
    // same prefix as the other failures.
    const TJsonReader leitor(QString::fromUtf8(resposta.Corpo));
    // A "result" that is null, not an object or has no members carries no company: the
    // registers would otherwise fill a new record with blanks and call it found.
    const TJsonValor *result = leitor.ValueAt(QStringLiteral("result"));
    if (!result || !result->is_object() || result->empty())
      throw EVelarix(QStringLiteral("Consulta retornou resultado vazio !"));

    auto dados = TDadosEmpresa::New();
    // A missing or mistyped member gives the default instead of an error, so a partial answer
    // still fills what it can.
    auto texto = [&leitor](const char *aPath, const QString &aPadrao = QString()) {
      return leitor.StringAt(QString::fromLatin1(aPath), aPadrao);
    };
    dados->FRazaoSocial = texto("result.razao_social");
    dados->FNomeFantasia = texto("result.nome_fantasia");
    dados->FRua = texto("result.logradouro");
    // The one field with a visible default: an address without a number gets "0".
    dados->FNumero = texto("result.numero", QStringLiteral("0"));
    dados->FBairro = texto("result.bairro");
    dados->FComplemento = texto("result.complemento");
    dados->FCidade = texto("result.cidade");
    dados->FUF = texto("result.uf");
    dados->FCNPJ = texto("result.cnpj");
    dados->FInscricaoEstadual = texto("result.ie");
    dados->FCEP = texto("result.cep");
    dados->FIBGE = texto("result.cidade_ibge");

    // Only the two regimes the registers know are taken, compared as written.
    const QString regime = texto("result.regime");
    // Text and code are set together. Another spelling, such as "Simples Nacional", matches
    // neither branch and leaves both fields empty, as New() made them.
    if (regime == REGIME_SIMPLES) {
      dados->FStrCRT = regime;
      dados->FCRT = QStringLiteral("1");
    } else if (regime == REGIME_NORMAL) {
      dados->FStrCRT = regime;
      dados->FCRT = QStringLiteral("3");
    }
    return dados;
  } catch (const std::exception &e) {
    EVelarix::doRelancaComPrefixo(QStringLiteral("[ERRO AO CONSULTAR EMPRESA] \r\n"), e);
  }
}

std::unique_ptr<TConfigSmtp> THelperRequestPadrao::RequestSmtpApi() {
  try {
    // Probed first so that being offline gets its own message rather than a connection error.
    if (!THelperSystem::IsPossuiInternet())
      throw EVelarix(QStringLiteral("Você não possui Conexão com a Internet !"));
    const THttpResposta resposta =
        THttpCliente::Get(THelperSystem::doUrlApi() + Constantes::API_SMTP, TIMEOUT_CONSULTA_SMTP_MS);
    if (resposta.Status != 200) throw EVelarix(QStringLiteral("Consulta não retornou dados !"));

    const TJsonReader leitor(QString::fromUtf8(resposta.Corpo));
    const TJsonValor *result = leitor.ValueAt(QStringLiteral("result"));
    if (!result || !result->is_object() || result->empty())
      throw EVelarix(QStringLiteral("Consulta retornou resultado vazio !"));

    // A field that is not valid Base64 is refused: decoding it leniently would store a
    // garbled server or password in the emitter.
    auto base64 = [&leitor](const char *aCampo) {
      const QString campo = QString::fromLatin1(aCampo);
      // Trimming matters because strict decoding rejects surrounding line breaks. Characters
      // outside Latin-1 turn into "?", which is not in the Base64 alphabet, so they are refused as
      // well. A missing field reads as empty text, which decodes to an empty value without an
      // error.
      const auto decodificado = QByteArray::fromBase64Encoding(
          leitor.StringAt(QStringLiteral("result.") + campo).trimmed().toLatin1(),
          QByteArray::AbortOnBase64DecodingErrors);
      if (!decodificado)
        throw EVelarix(QStringLiteral("Campo \"%1\" inválido na resposta !").arg(campo));
      return QString::fromUtf8(*decodificado);
    };
    auto config = TConfigSmtp::New();
    config->setServidor(base64("servidor_smtp"));
    config->setUsuario(base64("usuario_smtp"));
    config->setSenha(base64("senha_smtp"));
    // These two arrive as plain text; a missing one becomes an empty setting.
    config->setPorta(leitor.StringAt(QStringLiteral("result.porta_smtp")));
    config->setAutenticacao(leitor.StringAt(QStringLiteral("result.autenticacao_smtp")));
    return config;
  } catch (const std::exception &e) {
    EVelarix::doRelancaComPrefixo(QStringLiteral("[ERRO AO CONSULTAR:] "), e);
  }
}
