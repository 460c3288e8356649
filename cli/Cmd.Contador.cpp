// `velarix contador`: the accountant package of the current emitter, as the accountant window
// builds it, on the database of String_Conexao.ini in the current folder.
//   velarix contador pacote --mes AAAA-MM --pasta PASTA [--enviar] [--para E-MAIL]
//   velarix contador pacote --ano AAAA [--mes AAAA-MM] --pasta PASTA [--enviar] [--para E-MAIL]
//   velarix contador listagem --tipo E|C|I|A --mes AAAA-MM (--ano AAAA for A) --pdf SAIDA.pdf
//   velarix contador smtp   (stores the makers' service SMTP settings in the emitter)
// Common options: --emitente ID, --documentos PASTA (documents folder), --ca-smtp PEM.
// --enviar mails the files to the emitter's accountant (EMAIL_CONTADOR, or --para) with the
// window's subject and body. Exit 1 on any failure, 2 on wrong use.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "core/Mail.Smtp.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Contador.Nfe.h"
#include "issuing/DataModule.Nfe.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>

namespace {

// Builds the accountant's files of a month or a year for one emitter, exports single listings and
// stores SMTP settings. doContador picks the action, and each action calls doAbreEmissor first,
// because the TContadorNfe calls get no emitter as an argument and depend on the one opened in the
// shared TdmDados and TdmNFe. Packages and listings check their required options before the
// database is opened. Exceptions of the actions end in doContador, which turns them into exit code
// 1 and releases both data modules.
const QStringList kComValor = {"--emitente", "--mes",        "--ano",     "--pasta",
                               "--para",     "--copia",      "--documentos", "--ca-smtp",
                               "--tipo",     "--pdf"};

// Requested help goes to the standard output with exit code 0; after wrong use the same text goes
// to the error stream with 2. Callers return its result directly.
int Uso(bool aAjuda = false) {
  (aAjuda ? Saida() : Erro())
      << "Uso: velarix contador pacote --mes AAAA-MM --pasta PASTA [--enviar] [--para E-MAIL] "
         "[--copia E-MAILS]\n"
         "     velarix contador pacote --ano AAAA [--mes AAAA-MM] --pasta PASTA [--enviar] ...\n"
         "  [--emitente ID] [--documentos PASTA_DOCUMENTOS] [--ca-smtp PEM]\n\n"
         "  Mensal: os XML do mês compactados por tipo (NF-e, canceladas, cartas de correção,\n"
         "  inutilizações) e as listagens em PDF. Anual (--ano): a listagem anual das NF-e\n"
         "  autorizadas (exige a pasta NFe do mês, o anterior ao atual quando --mes falta).\n"
         "  --enviar: envia os arquivos ao e-mail da contabilidade do emitente.\n\n"
         "     velarix contador listagem --tipo E|C|I|A --mes AAAA-MM --pdf SAIDA.pdf\n"
         "  Uma listagem em PDF: E autorizadas, C canceladas, I inutilizações do mês;\n"
         "  A relatório anual das autorizadas (--ano AAAA).\n\n"
         "     velarix contador smtp\n"
         "  ATUALIZAR CONFIGURAÇÕES SMTP: grava no emitente as configurações SMTP do\n"
         "  serviço (URL_API); a senha fica cifrada no banco.\n";
  return aAjuda ? 0 : 2;
}

// Rows come in ID order, so the lowest marked ID wins: with 1, 2 and 3 registered and 2 and 3
// marked, the result is 2. A single emitter is accepted without the mark; several without any mark
// raise an error, so that no package is built for a guessed company.
int EmissorPadrao() {
  TTabelaMemoria t;
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql(QStringLiteral("SELECT ID_EMPRESA, EMISSOR_PADRAO FROM TB_EMPRESA ORDER BY ID_EMPRESA"))
      ->OpenSQL(&t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("Nenhum emissor cadastrado !"));
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName(QStringLiteral("EMISSOR_PADRAO"))->AsInteger() == 1)
      return t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsInteger();
  if (t.RecordCount() == 1) {
    t.First();
    return t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsInteger();
  }
  throw EVelarix(QStringLiteral("Nenhum emissor padrão definido: informe --emitente ID"));
}

// Opens the database and the current emitter as the program does.
TdmNFe &doAbreEmissor(const QStringList &aArgs) {
  // The order matters: EmissorPadrao queries through fConexao, so the data module must exist and
  // be connected before the emitter is chosen.
  TdmDados::doCria(TFactoryConexao::New());
  dmDados()->fConexao->Conectar();
  const QString emitente = ValorOpcao(aArgs, QStringLiteral("--emitente"));
  dmDados()->fIdEmpresaEmissora = emitente.isEmpty() ? EmissorPadrao() : emitente.toInt();
  // toInt gives 0 for text that is not a number, so "abc" and "-5" both end here.
  if (dmDados()->fIdEmpresaEmissora <= 0)
    throw EVelarix(QStringLiteral("Código de emitente inválido: %1").arg(emitente));
  dmDados()->doCarregaEmissores();
  dmDados()->doLocalizaEmissor(dmDados()->fIdEmpresaEmissora);
  TdmNFe &m = TdmNFe::doCria();
  m.PastaDocumentos = ValorOpcao(aArgs, QStringLiteral("--documentos"));
  m.ArquivoCAExtraSmtp = ValorOpcao(aArgs, QStringLiteral("--ca-smtp"));
  m.doCarregaEmissor();
  // The result of doLocalizaEmissor is not looked at above; an ID that belongs to no emitter shows
  // up here as an empty cdsEmissor.
  if (m.cdsEmissor->IsVazia())
    throw EVelarix(QStringLiteral("Emitente %1 não encontrado !").arg(dmDados()->fIdEmpresaEmissora));
  return m;
}

// "--mes AAAA-MM" and "--ano AAAA" (month proposed by the window when only the year is given).
bool doLePeriodo(const QStringList &aArgs, int &aAno, int &aMes) {
  const QString mesTexto = ValorOpcao(aArgs, QStringLiteral("--mes"));
  const QString anoTexto = ValorOpcao(aArgs, QStringLiteral("--ano"));
  // False means that neither option was given and leaves aAno and aMes untouched; the callers
  // answer with the usage text. A malformed period raises EVelarix instead.
  if (mesTexto.isEmpty() && anoTexto.isEmpty()) return false;
  int ano = 0, mes = 0;
  if (!mesTexto.isEmpty()) {
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const auto m = re.match(mesTexto);
    // "2025-3" fails the pattern, while "2025-13" matches it and fails the range.
    if (!m.hasMatch() || m.captured(2).toInt() < 1 || m.captured(2).toInt() > 12)
      throw EVelarix(QStringLiteral("Mês inválido: %1 (use AAAA-MM)").arg(mesTexto));
    ano = m.captured(1).toInt();
    mes = m.captured(2).toInt();
  }
  // Read after --mes so that its year prevails: "--mes 2025-03 --ano 2024" gives month 3 of 2024.
  if (!anoTexto.isEmpty()) {
    bool ok = false;
    ano = anoTexto.toInt(&ok);
    if (!ok || ano < 2000 || ano > 9999)
      throw EVelarix(QStringLiteral("Ano inválido: %1").arg(anoTexto));
    if (mesTexto.isEmpty()) {
      const QDate proposto = TContadorNfe::doMesProposto(QDate::currentDate());
      // If the proposed month is February 2025, --ano 2025 gives 2 and --ano 2024 gives 12, the
      // last month of a year other than the proposed one.
      mes = proposto.year() == ano ? proposto.month() : 12;
    }
  }
  aAno = ano;
  aMes = mes;
  return true;
}

int doPacote(const QStringList &aArgs) {
  const QString pasta = ValorOpcao(aArgs, QStringLiteral("--pasta"));
  int ano = 0, mes = 0;
  if (pasta.isEmpty() || !doLePeriodo(aArgs, ano, mes)) return Uso();
  // The presence of --ano alone makes the package yearly, even when --mes is given too.
  const bool anual = !ValorOpcao(aArgs, QStringLiteral("--ano")).isEmpty();
  TdmNFe &m = doAbreEmissor(aArgs);
  // As the window does, the server the package goes to is tried before it is built.
  if (IsOpcao(aArgs, QStringLiteral("--enviar"))) TMailSmtp::doVerificaServidor(m.doConfigSmtp());

  // Shared by the building and the sending. Each message is flushed at once, so that progress
  // shows while the work is still running.
  auto status = [](const QString &aTexto) {
    Saida() << aTexto << "\n";
    Saida().flush();
  };
  const QStringList arquivos =
      anual ? TContadorNfe::doMontaPacoteAnual(ano, mes, pasta, status)
            : TContadorNfe::doMontaPacoteMensal(ano, mes, pasta, status);
  for (const QString &a : arquivos) Saida() << "Arquivo: " << QDir::toNativeSeparators(a) << "\n";

  if (IsOpcao(aArgs, QStringLiteral("--enviar"))) {
    const QString razao = m.cdsEmissor->FieldByName(QStringLiteral("RAZAO_SOCIAL"))->AsString();
    QString para = ValorOpcao(aArgs, QStringLiteral("--para")).trimmed();
    // A --para made only of blanks counts as absent and falls back to the address stored in the
    // emitter.
    if (para.isEmpty())
      para = m.cdsEmissor->FieldByName(QStringLiteral("EMAIL_CONTADOR"))->AsString().trimmed();
    const TMensagemEmail msg = TContadorNfe::doMensagem(
        para, ValorOpcao(aArgs, QStringLiteral("--copia")), TContadorNfe::AssuntoPadrao(razao),
        TContadorNfe::CorpoPadrao(razao), arquivos);
    // The files were built before this point. An exception here skips the success message and
    // becomes exit code 1 in doContador.
    TContadorNfe::doEnviar(m.doConfigSmtp(), msg, status);
    Saida() << "MENSAGEM DO SISTEMA\nE-mail enviado com sucesso !\n";
  }
  return 0;
}

int doListagem(const QStringList &aArgs) {
  const QString tipo = ValorOpcao(aArgs, QStringLiteral("--tipo")).toUpper();
  const QString pdf = ValorOpcao(aArgs, QStringLiteral("--pdf"));
  int ano = 0, mes = 0;
  // The type was put in upper case, so "--tipo e" passes. doLePeriodo runs last, so a missing
  // --pdf or an unknown type gives the usage text before a malformed period can raise an error.
  if (pdf.isEmpty() || !QStringList{"E", "C", "I", "A"}.contains(tipo) ||
      !doLePeriodo(aArgs, ano, mes))
    return Uso();
  doAbreEmissor(aArgs);
  TContadorNfe::doExportaListagem(tipo, ano, mes, pdf);
  Saida() << TContadorNfe::TituloListagem(tipo, ano, mes) << "\n"
          << "Arquivo: " << QDir::toNativeSeparators(pdf) << "\n";
  return 0;
}

int doSmtp(const QStringList &aArgs) {
  // Called for its effect on the shared data modules; the reference it returns is not needed here.
  doAbreEmissor(aArgs);
  TContadorNfe::doAtualizaConfigSmtp();
  Saida() << "MENSAGEM\nConfigurações atualizadas com sucesso !\n";
  return 0;
}

int doContador(const QStringList &aArgs) {
  const QStringList pos = Posicionais(aArgs, kComValor);
  const QString acao = pos.value(0);
  if (IsOpcao(aArgs, QStringLiteral("--help")) || acao == QLatin1String("ajuda"))
    return Uso(true);
  // Unknown actions return before the try block, so no database is opened and nothing needs to be
  // released.
  if (acao != QLatin1String("pacote") && acao != QLatin1String("listagem") &&
      acao != QLatin1String("smtp"))
    return Uso();
  int r = 1;
  try {
    r = acao == QLatin1String("pacote")     ? doPacote(aArgs)
        : acao == QLatin1String("listagem") ? doListagem(aArgs)
                                            : doSmtp(aArgs);
  } catch (const std::exception &e) {
    // Writes out the pending progress lines first, so that they appear before the error that ended
    // the work.
    Saida().flush();
    Erro() << "ERRO\n"
           << MensagemDaExcecao(e).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
    r = 1;
  }
  Saida().flush();
  Erro().flush();
  // Released in the reverse of the order in which doAbreEmissor creates them. These calls are also
  // reached when an action returned Uso() before creating either module, or failed between the
  // two.
  TdmNFe::doLibera();
  TdmDados::doLibera();
  return r;
}

} // namespace

VELARIX_COMANDO("contador", "pacote da contabilidade: XML do mês compactados, listagens em PDF, "
                            "envio por e-mail e configurações SMTP",
                doContador);
VELARIX_AJUDA_PROPRIA("contador");
