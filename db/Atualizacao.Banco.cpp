/*
 * Brings an existing database up to date in two ways. doAtualizacaoVersao3000 looks for fields, an
 * index and tables and runs commands just for what is missing, so it can be repeated on a database
 * that is already current. doAplicaScript works from a script file: it stops if the version is
 * already logged, has doCortaScript keep the part newer than the program, and has doExecutaScript
 * run it. The version is logged after the commands, so a script that raised an error is not marked
 * as applied. A null connection stands for the shared one of dmDados().
 */
#include "db/Atualizacao.Banco.h"

#include "db/Banco.Criacao.h"

#include "core/Helper.Excecao.h"
#include "db/Banco.Dialeto.h"
#include "db/DataModule.Dados.h"
#include "db/ExecDDL.Factory.h"
#include "db/Service.Geral.h"
#include "db/Service.LogAtualizacao.h"

#include <QFile>
#include <QStringDecoder>

namespace {
iConexaoPtr Conexao(const iConexaoPtr &aConexao) {
  return aConexao ? aConexao : dmDados()->fConexao;
}

// The absence of Campo decides for the whole step: all its Comandos run in order, or none does.
// The wider SMTP_SENHA, for example, is applied only when ALIQUOTA_SN is missing.
struct TPassoAtualizacao {
  const char *Tabela;
  const char *Campo;
  QStringList Comandos;
};

const QList<TPassoAtualizacao> &Passos() {
  static const QList<TPassoAtualizacao> passos = {
      {"TB_PRODUTO",
       "REDUCAO_BC_ICMS",
       {"ALTER TABLE TB_PRODUTO ADD REDUCAO_BC_ICMS NUMERIC(5,2);"}},
      {"TB_PRODUTO",
       "REDUCAO_BC_ICMS_ST",
       {"ALTER TABLE TB_PRODUTO ADD REDUCAO_BC_ICMS_ST NUMERIC(5,2);"}},
      {"TB_NFE_ITEM",
       "REDUCAO_BC_ICMS",
       {"ALTER TABLE TB_NFE_ITEM ADD REDUCAO_BC_ICMS NUMERIC(5,2);"}},
      {"TB_NFE_ITEM",
       "REDUCAO_BC_ICMS_ST",
       {"ALTER TABLE TB_NFE_ITEM ADD REDUCAO_BC_ICMS_ST NUMERIC(5,2);"}},
      {"TB_NFE_ITEM",
       "ALIQUOTA_ICMS_DIFERIMENTO",
       {"ALTER TABLE TB_NFE_ITEM ADD ALIQUOTA_ICMS_DIFERIMENTO NUMERIC(5,2);"}},
      {"TB_NFE_ITEM",
       "VIMPOSTO_ICMS_DIFERIMENTO",
       {"ALTER TABLE TB_NFE_ITEM ADD VIMPOSTO_ICMS_DIFERIMENTO NUMERIC(15,2);"}},
      {"TB_EMPRESA",
       "CERTIFICADO",
       {"ALTER TABLE TB_EMPRESA ADD CERTIFICADO BLOB SUB_TYPE BINARY;"}},
      {"TB_EMPRESA",
       "ALIQUOTA_SN",
       {"ALTER TABLE TB_EMPRESA ADD ALIQUOTA_SN NUMERIC(5,2);",
        "UPDATE TB_EMPRESA SET ALIQUOTA_SN = 0;",
        "ALTER TABLE TB_EMPRESA ALTER SMTP_SENHA TYPE VARCHAR(200);"}},
      {"TB_MENSAGEM_ADICIONAL",
       "MENSAGEM_PADRAO",
       {"ALTER TABLE TB_MENSAGEM_ADICIONAL ADD MENSAGEM_PADRAO INTEGER DEFAULT 0;",
        "UPDATE TB_MENSAGEM_ADICIONAL SET MENSAGEM_PADRAO = 0 "}},
  };
  return passos;
}

bool IsMarcador(const QString &aLinha) {
  return aLinha.contains(QStringLiteral("--"));
}

// A marker that opens a section: "--" first on the line and the word "versão"/"versao".
// Other lines with "--" (comments, SQL with a trailing comment) never run and never stop
// the cut, so a comment in a section already applied cannot block later updates.
bool IsMarcadorDeVersao(const QString &aLinha) {
  const QString t = aLinha.trimmed().toLower();
  return t.startsWith(QStringLiteral("--")) &&
         (t.contains(QStringLiteral("versão")) || t.contains(QStringLiteral("versao")));
}

QString doMinusculasAscii(const QString &aTexto) {
  QString r = aTexto;
  // Letters outside ASCII keep their case, so "VERSÃO" becomes "versÃo".
  for (QChar &c : r)
    if (c.unicode() < 128) c = c.toLower();
  return r;
}

// Tables added after the first databases were made; each is created from the creation script
// (its CREATE TABLE and the indexes on it) when the database lacks it.
const QStringList &TabelasNovas() {
  static const QStringList tabelas = {"TB_NFE_RECEBIDA", "TB_NFE_RECEBIDA_EVENTO",
                                      "TB_NFE_RECEBIDA_NSU", "TB_PRODUTO_FORNECEDOR"};
  return tabelas;
}

QStringList ComandosDaTabela(const QString &aScript, const QString &aTabela) {
  QStringList comandos;
  QString atual;
  for (const QString &linha : aScript.split('\n')) {
    const QString t = linha.trimmed();
    // Comment lines and blank lines between commands are skipped, but a blank line inside a
    // command is kept.
    if (t.startsWith(QStringLiteral("--")) || (t.isEmpty() && atual.isEmpty())) continue;
    atual += linha + '\n';
    // A command ends at a line whose last character is ";". One in the middle of a line does not
    // split, and text after the last such line is dropped.
    if (!t.endsWith(';')) continue;
    const QString c = atual.trimmed();
    atual.clear();
    // Only the text before the first "(" is compared, with spaces and line breaks collapsed:
    // "CREATE INDEX IX_A ON TB_X (ID);" gives "CREATE INDEX IX_A ON TB_X". Matching the table name
    // to its end keeps TB_NFE_RECEBIDA from also picking up TB_NFE_RECEBIDA_EVENTO.
    const QString cabeca = c.left(c.indexOf('(')).simplified().toUpper();
    if (cabeca == QStringLiteral("CREATE TABLE ") + aTabela ||
        (cabeca.startsWith(QStringLiteral("CREATE INDEX ")) &&
         cabeca.endsWith(QStringLiteral(" ON ") + aTabela)))
      comandos << c;
  }
  return comandos;
}

int doComparaVersoes(const QList<qlonglong> &a, const QList<qlonglong> &b) {
  for (int i = 0; i < 4; ++i) {
    const qlonglong x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
} // namespace

TResultadoAtualizacao TAtualizacaoBanco::doAtualizacaoVersao3000(iConexaoPtr aConexao) {
  const iConexaoPtr conexao = Conexao(aConexao);
  TResultadoAtualizacao resultado;
  for (const TPassoAtualizacao &passo : Passos()) {
    // Counts each check, whether or not something had to be done. A complete database gives 9
    // fields, 1 index and 5 tables, so 15 checks and an empty Comandos.
    ++resultado.Verificacoes;
    if (TServiceGeral::IsCampoExisteNaTabela(QString::fromLatin1(passo.Tabela),
                                             QString::fromLatin1(passo.Campo), conexao))
      continue;
    for (const QString &comando : passo.Comandos) {
      TServiceGeral::doCriaCampoTabela(comando, conexao);
      resultado.Comandos << comando;
    }
  }
  // The invoice list reads newest first through this index; databases created before it
  // existed get it here (new ones have it from the creation script).
  ++resultado.Verificacoes;
  if (!TServiceGeral::IsIndiceExiste(QStringLiteral("IX_NFE_NUMERO_DESC"), conexao)) {
    // The ${...} names are expanded for the database type of the connection, so the same text
    // serves each dialect. The expanded command is the one executed and reported.
    const QString comando = TDialeto::doExpandeModelo(
        QStringLiteral("CREATE ${INDICE_DECRESCENTE} IX_NFE_NUMERO_DESC ON TB_NFE (NUMERO);"),
        conexao->TipoBanco());
    TServiceGeral::doExecSQL(comando, conexao);
    resultado.Comandos << comando;
  }
  // The SVC contingency state of each emitter, shared by every operator of the database.
  ++resultado.Verificacoes;
  if (!TServiceGeral::IsTabelaExiste(QStringLiteral("TB_CONTINGENCIA"), conexao)) {
    const QString comando = TDialeto::doExpandeModelo(
        QStringLiteral("CREATE TABLE TB_CONTINGENCIA (ID_EMPRESA INTEGER NOT NULL PRIMARY KEY, "
                       "MODALIDADE VARCHAR(6), DTHR_ENTRADA ${DATA_HORA}, JUSTIFICATIVA "
                       "VARCHAR(256), ORIGEM VARCHAR(20), FALHAS_SEGUIDAS INTEGER DEFAULT 0, "
                       "DTHR_VERIFICACAO ${DATA_HORA}, DTHR_SAIDA ${DATA_HORA});"),
        conexao->TipoBanco());
    TServiceGeral::doExecSQL(comando, conexao);
    resultado.Comandos << comando;
  }
  QString script;
  for (const QString &tabela : TabelasNovas()) {
    ++resultado.Verificacoes;
    if (TServiceGeral::IsTabelaExiste(tabela, conexao)) continue;
    // The creation script is read at the first missing table and reused for the next ones. When no
    // table is missing, it is not read at all.
    if (script.isEmpty()) {
      // The folder's copy when it has one (an update may have brought a newer one), else the
      // copy built into the program.
      QString pasta = TCriacaoBanco::doPastaRecursos(QString());
      if (!QFile::exists(pasta + QStringLiteral("/db/Criacao.sql")))
        pasta = QStringLiteral(":/velarix");
      script = TCriacaoBanco::doScriptCriacao(pasta, conexao->TipoBanco());
    }
    for (const QString &comando : ComandosDaTabela(script, tabela)) {
      TServiceGeral::doExecSQL(comando, conexao);
      resultado.Comandos << comando;
    }
  }
  return resultado;
}

QList<qlonglong> TAtualizacaoBanco::doPartesVersao(const QString &aMarcador,
                                                   TVarianteCorte aVariante) {
  QString texto = doMinusculasAscii(aMarcador);
  QStringList prefixos = {QStringLiteral("-- versão "), QStringLiteral("-- versao ")};
  if (aVariante == TVarianteCorte::vcCentralAtualizacao)
    prefixos << QStringLiteral("--versão ") << QStringLiteral("--versao ");
  for (const QString &p : prefixos)
    texto.remove(p);
  texto.remove(' ').remove('\t').remove('\r').remove('\n');
  const QStringList partes = texto.split('.');
  QList<qlonglong> numeros;
  for (const QString &parte : partes) {
    bool ok = false;
    const qlonglong n = parte.toLongLong(&ok);
    if (!ok || parte.isEmpty() || n < 0) {
      // One bad part empties the list, so the size check below raises the same error for
      // "3.0.x.1", "3..0.1" and a version with three parts.
      numeros.clear();
      break;
    }
    numeros << n;
  }
  if (numeros.size() != 4)
    throw EVelarix(
        QStringLiteral("Erro: \r\n'%1' não é uma versão válida").arg(aMarcador.trimmed()));
  return numeros;
}

qlonglong TAtualizacaoBanco::doReduzVersao(const QString &aMarcador) {
  const QList<qlonglong> p = doPartesVersao(aMarcador, TVarianteCorte::vcJanelaAtualizacao);
  QString digitos = QString::number(p[0]);
  for (int i = 1; i < 4; ++i)
    digitos += QStringLiteral("%1").arg(p[i], 2, 10, QLatin1Char('0'));
  return digitos.toLongLong();
}

QStringList TAtualizacaoBanco::doCortaScript(const QStringList &aLinhas,
                                             const QString &aVersaoPrograma,
                                             TVarianteCorte aVariante) {
  // Versions are compared part by part: the reduced number of the update window orders
  // them the same way while every part is below 100, and part-wise order stays right
  // beyond that (3.0.1.0 is newer than 3.0.0.12).
  const bool semVersao =
      aVersaoPrograma.trimmed().isEmpty() && aVariante == TVarianteCorte::vcCentralAtualizacao;
  // A blank program version is accepted just for vcCentralAtualizacao and then the first version
  // marker opens the cut. In the other variant doPartesVersao raises an error for it.
  const QList<qlonglong> programa =
      semVersao ? QList<qlonglong>() : doPartesVersao(aVersaoPrograma, aVariante);
  QStringList coletadas;
  bool selecionada = false;
  for (const QString &linha : aLinhas) {
    if (!selecionada) {
      if (!IsMarcadorDeVersao(linha)) continue;
      const QList<qlonglong> versao = doPartesVersao(linha, aVariante);
      if (semVersao || doComparaVersoes(versao, programa) > 0) selecionada = true;
      continue;
    }
    if (!IsMarcador(linha)) coletadas << linha;
  }
  return coletadas;
}

bool TAtualizacaoBanco::doExecutaScript(const QStringList &aLinhasColetadas,
                                        const QString &aVersaoAtualizacao, TVarianteCorte aVariante,
                                        iConexaoPtr aConexao) {
  bool vazio = true;
  for (const QString &l : aLinhasColetadas)
    vazio = vazio && l.trimmed().isEmpty();
  // With nothing but blank lines no command runs and the version is not logged, so the same update
  // can be offered again.
  if (aLinhasColetadas.isEmpty() || vazio) return false;
  const iConexaoPtr conexao = Conexao(aConexao);
  try {
    // The log entry shares the try block, so a failure to write it reaches the caller with the
    // same prefix as a failed command.
    TFactoryExecDDL::New(conexao)->doExecInstrucao(aLinhasColetadas);
    TServiceLogAtualizacao::doInsert(aVersaoAtualizacao, conexao);
  } catch (const std::exception &e) {
    if (aVariante == TVarianteCorte::vcCentralAtualizacao)
      throw EVelarix(QStringLiteral("[Erro ao Executar Instrução SQL] ") + MensagemDaExcecao(e));
    throw EVelarix(QStringLiteral("Erro: \r\n") + MensagemDaExcecao(e));
  }
  return true;
}

bool TAtualizacaoBanco::doAplicaScript(const QString &aArquivo, const QString &aVersaoPrograma,
                                       const QString &aVersaoAtualizacao, TVarianteCorte aVariante,
                                       iConexaoPtr aConexao) {
  const iConexaoPtr conexao = Conexao(aConexao);
  // The log table has to exist before the version can be looked up in it, so a database without
  // one gets it first.
  if (!TServiceLogAtualizacao::IsTabelaExiste(QStringLiteral("TB_LOG_VERSAO"), conexao))
    TServiceLogAtualizacao::doCriaTabelaLog(conexao);
  if (TServiceLogAtualizacao::IsVersaoExiste(aVersaoAtualizacao, conexao)) return false;
  QFile arquivo(aArquivo);
  if (!arquivo.open(QIODevice::ReadOnly))
    throw EVelarix(QStringLiteral("Erro: \r\nNão foi possível ler %1: %2")
                       .arg(aArquivo, arquivo.errorString()));
  const QByteArray bytes = arquivo.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString texto = utf8.decode(bytes);
  // In Latin-1 the "ã" of "versão" is a single byte that is not valid UTF-8 before an "o". Without
  // this second reading the accented markers would not be recognised.
  if (utf8.hasError()) texto = QString::fromLatin1(bytes); // scripts saved by Windows editors
  texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QStringList linhas = texto.split('\n');
  // False can mean that the version was already logged or that no section with content is newer
  // than the program; neither is an error.
  return doExecutaScript(doCortaScript(linhas, aVersaoPrograma, aVariante), aVersaoAtualizacao,
                         aVariante, conexao);
}
