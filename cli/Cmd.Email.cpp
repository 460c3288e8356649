// velarix email testar --para ADDRESS: the test e-mail of the emitter register, sent
// through the SMTP settings of an emitter (--emitente ID, default: the default emitter of
// the database of String_Conexao.ini) or of the options --servidor/--porta/--usuario/--ssl/
// --tls with the password in the environment variable VELARIX_SMTP_SENHA.
#include "cli/Comando.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Segredo.h"
#include "core/Mail.Smtp.h"
#include "db/Conexao.Factory.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Sends one test message to prove that a set of SMTP settings works. doTestar fills a TDadosEnvio
// either from the command line or, through DoEmissor, from the emitter's row, then applies the
// options common to both. The same checks follow for both sources, so stored settings are tested
// as strictly as typed ones. Only then is the server tried and the message sent. Problems found on
// the way are thrown as EVelarix, and success returns 0.
const QStringList OPCOES_COM_VALOR = {"--para",    "--emitente", "--servidor", "--porta",
                                      "--usuario", "--ca",       "--timeout"};

void doAjudaEmail() {
  Saida() << "Uso: velarix email testar --para E-MAIL [--emitente ID]\n"
             "     velarix email testar --para E-MAIL --servidor HOST [--porta N] [--usuario U]\n"
             "                          [--ssl] [--tls] [--ca ARQUIVO.pem] [--timeout MS]\n\n"
             "  Envia a mensagem de teste de configuração de e-mail. Sem --servidor, usa o\n"
             "  servidor SMTP do emissor --emitente (ou do emissor padrão) do banco indicado\n"
             "  em String_Conexao.ini da pasta atual. Com --servidor, a senha vem da variável\n"
             "  de ambiente VELARIX_SMTP_SENHA. --ssl: SSL implícito; --tls: STARTTLS;\n"
             "  --ca: certificado adicional confiável (PEM).\n";
}

// Carries the port as text beside the configuration until doTestar has checked it; Config.Porta is
// not set before that.
struct TDadosEnvio {
  TConfigEnvioSmtp Config;
  QString Porta; // as typed or stored, for the check of an empty port
};

// The emitter's SMTP columns; SMTP_SENHA may be stored encrypted ("ENC1:").
TDadosEnvio DoEmissor(const QString &aId) {
  // Starts true because an empty id is not parsed at all and must pass the check below.
  bool ok = true;
  // Here 0 stands for "use the default emitter". A typed "0" must not get that meaning, so the
  // check below refuses a non-empty id that is not positive, as well as "abc".
  const int id = aId.isEmpty() ? 0 : aId.toInt(&ok);
  if (!ok || (!aId.isEmpty() && id <= 0))
    throw EVelarix(QStringLiteral("Código de emitente inválido: %1").arg(aId));
  const iConexaoPtr conexao = TFactoryConexao::New();
  auto consulta =
      TFactoryDataset::New()
          ->Connection(conexao)
          ->Select(QStringLiteral("ID_EMPRESA, SMTP_SERVIDOR, SMTP_PORTA, SMTP_USUARIO, "
                                  "SMTP_SENHA, SMTP_SSL, SMTP_TLS"))
          ->From(QStringLiteral("TB_EMPRESA"));
  if (id > 0)
    consulta->Where(QStringLiteral("ID_EMPRESA = :ID"))->ParamInteger(QStringLiteral("ID"), id);
  else
    consulta->Where(QStringLiteral("EMISSOR_PADRAO = 1"));
  // Several rows may carry EMISSOR_PADRAO = 1; the order makes the lowest ID_EMPRESA the one that
  // First() reads.
  consulta->OrderAsc(QStringLiteral("ID_EMPRESA"));
  const std::unique_ptr<TTabelaMemoria> tabela = consulta->OpenSQLToCDS();
  if (!tabela || tabela->IsVazia())
    throw EVelarix(id > 0
                       ? QStringLiteral("Emitente %1 não encontrado !").arg(id)
                       : QStringLiteral("Nenhum emitente padrão cadastrado: use --emitente ID."));
  tabela->First();
  auto texto = [&tabela](const char *aCampo) {
    return tabela->FieldByName(QString::fromLatin1(aCampo))->AsString().trimmed();
  };
  TDadosEnvio d;
  d.Config.Servidor = texto("SMTP_SERVIDOR");
  d.Porta = texto("SMTP_PORTA");
  d.Config.Usuario = texto("SMTP_USUARIO");
  // The decryption needs the folder of the settings file, so it is derived from wherever
  // THelperIni locates that file and not from the current folder.
  const QString pastaChave =
      QFileInfo(THelperIni::doCaminhoArquivo(Constantes::ARQUIVO_INI)).absolutePath();
  // Read without the trim that the other columns get, so blanks at either end stay part of the
  // password.
  d.Config.Senha = THelperSegredo::doDecifra(
      tabela->FieldByName(QStringLiteral("SMTP_SENHA"))->AsString(), pastaChave);
  // Only the exact letter "T" turns the option on; an empty column or other text leaves it off.
  d.Config.SSL = texto("SMTP_SSL") == QLatin1String("T");
  d.Config.TLS = texto("SMTP_TLS") == QLatin1String("T");
  return d;
}

int doTestar(const QStringList &aArgs) {
  const QString para = ValorOpcao(aArgs, QStringLiteral("--para")).trimmed();
  TDadosEnvio d;
  // The presence of the option chooses the source, not its value. An empty --servidor thus ends in
  // the missing-server error below instead of quietly using the database.
  if (IsOpcao(aArgs, QStringLiteral("--servidor"))) {
    d.Config.Servidor = ValorOpcao(aArgs, QStringLiteral("--servidor")).trimmed();
    d.Porta = ValorOpcao(aArgs, QStringLiteral("--porta"), QStringLiteral("587")).trimmed();
    d.Config.Usuario = ValorOpcao(aArgs, QStringLiteral("--usuario")).trimmed();
    d.Config.Senha = qEnvironmentVariable("VELARIX_SMTP_SENHA");
    d.Config.SSL = IsOpcao(aArgs, QStringLiteral("--ssl"));
    d.Config.TLS = IsOpcao(aArgs, QStringLiteral("--tls"));
  } else {
    d = DoEmissor(ValorOpcao(aArgs, QStringLiteral("--emitente")).trimmed());
  }
  // Applies to both sources: neither the emitter's row nor the branch above fills this field.
  d.Config.CAExtra = ValorOpcao(aArgs, QStringLiteral("--ca"));
  // Without the option, TimeoutMs keeps the default of TConfigEnvioSmtp. Zero, negative or
  // non-numeric values are refused.
  if (IsOpcao(aArgs, QStringLiteral("--timeout"))) {
    bool ok = false;
    d.Config.TimeoutMs = ValorOpcao(aArgs, QStringLiteral("--timeout")).toInt(&ok);
    if (!ok || d.Config.TimeoutMs <= 0) throw EVelarix(QStringLiteral("Tempo limite inválido !"));
  }

  // The register's checks, in its order; the reachability check tries the SMTP server
  // itself once its address and port are known (a relay on the office network needs no
  // Internet).
  if (d.Config.Servidor.isEmpty())
    throw EVelarix(QStringLiteral("Informe o endereço do servidor SMTP !"));
  if (d.Config.Usuario.isEmpty())
    throw EVelarix(QStringLiteral("Informe o usuário da conta de e-mail!"));
  if (d.Config.Senha.isEmpty())
    throw EVelarix(QStringLiteral("Informe a senha da conta de e-mail!"));
  if (d.Porta.isEmpty()) throw EVelarix(QStringLiteral("Informe a porta do servidor SMTP!"));
  if (para.isEmpty()) throw EVelarix(QStringLiteral("Informe a e-mail de teste !"));
  bool ok = false;
  // Converted only after the test for an empty port, so the two errors stay apart: an empty text
  // asks for the port, while "abc", "0" and "70000" are reported as invalid.
  d.Config.Porta = d.Porta.toInt(&ok);
  if (!ok || d.Config.Porta <= 0 || d.Config.Porta > 65535)
    throw EVelarix(QStringLiteral("Porta do servidor SMTP inválida: %1").arg(d.Porta));
  // Tries the server before a message is built. The shorter of the two limits applies: a small
  // --timeout also shortens this check, but a large one cannot stretch it beyond
  // kTimeoutVerificacaoMs.
  TMailSmtp::doVerificaServidor(d.Config,
                                std::min(d.Config.TimeoutMs, TMailSmtp::kTimeoutVerificacaoMs));

  // The sender is derived from the server and the user name, so there is no option for it; only
  // the recipient comes from --para.
  const TMensagemEmail mensagem = TMailSmtp::doMensagemTeste(
      TMailSmtp::doEnderecoRemetente(d.Config.Servidor, d.Config.Usuario),
      TMailSmtp::doNomeRemetentePadrao(), para);
  // Each stage is printed and flushed as it is reported, so when sending fails the last line shows
  // how far it got.
  TMailSmtp::doEnviar(d.Config, mensagem, [](const QString &aEtapa) {
    Saida() << aEtapa << "\n";
    Saida().flush();
  });
  Saida() << "E-mail enviado com sucesso!\n";
  return 0;
}

int doEmail(const QStringList &aArgs) {
  const QStringList pos = Posicionais(aArgs, OPCOES_COM_VALOR);
  const QString acao = pos.value(0);
  if (acao == "testar" && !IsOpcao(aArgs, QStringLiteral("--help"))) return doTestar(aArgs);
  doAjudaEmail();
  // "testar --help" shows the help and returns 0 without sending. A missing or unknown action
  // prints the same help but returns 2, so a script does not take it for a sent message.
  const bool pediuAjuda = IsOpcao(aArgs, QStringLiteral("--help")) || acao == "ajuda";
  return pediuAjuda ? 0 : 2;
}
} // namespace

VELARIX_COMANDO("email", "envia a mensagem de teste do servidor SMTP (testar)", doEmail);
VELARIX_AJUDA_PROPRIA("email");
