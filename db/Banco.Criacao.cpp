#include "db/Banco.Criacao.h"
#include "db/Conexao.Espera.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "core/Versao.h"
#include "db/Banco.Dialeto.h"
#include "db/Conexao.Factory.h"
#include "db/Conexao.Qt.h"
#include "db/ExecDDL.Qt.h"
#include "db/Service.Geral.h"
#include "db/Service.LogAtualizacao.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <ibase.h>

namespace {
QString TextoArquivo(const QString &aCaminho) {
  QFile f(aCaminho);
  if (!f.open(QIODevice::ReadOnly))
    throw EVelarix(QStringLiteral("Não foi possível ler %1: %2").arg(aCaminho, f.errorString()));
  return QString::fromUtf8(f.readAll());
}

// Column kinds of the seed files; every other column is text.
QVariant ValorSemente(const QString &aColuna, const QString &aTexto) {
  static const QStringList inteiros = {"COD_IBGE", "CFOP", "ID_ORIGEM", "ID_CRT", "STATUS"};
  static const QStringList decimais = {"P_RED_IBS", "P_RED_CBS"};
  if (aTexto.isEmpty()) {
    if (aColuna == "DATA_INI_VIGENCIA") return QVariant(QMetaType(QMetaType::QDate));
    if (inteiros.contains(aColuna) || aColuna.startsWith("IND_"))
      return QVariant(QMetaType(QMetaType::Int));
    if (decimais.contains(aColuna)) return QVariant(QMetaType(QMetaType::Double));
    return QVariant(QMetaType(QMetaType::QString));
  }
  if (aColuna == "DATA_INI_VIGENCIA") return QDate::fromString(aTexto, Qt::ISODate);
  if (inteiros.contains(aColuna) || aColuna.startsWith("IND_")) return aTexto.toInt();
  if (decimais.contains(aColuna)) return aTexto.toDouble();
  return aTexto;
}

QString TextoErro(const QSqlError &e) {
  return e.text().trimmed();
}
} // namespace

const QList<TCriacaoBanco::TTabelaSemente> &TCriacaoBanco::Sementes() {
  static const QList<TTabelaSemente> sementes = {
      {"TB_CIDADE", "municipios.csv"},
      {"TB_CFOP", "cfop.csv"},
      {"TB_CST", "cst_icms.csv"},
      {"TB_CSTPIS", "cst_pis.csv"},
      {"TB_CSTCOFINS", "cst_cofins.csv"},
      {"TB_CSTIPI", "cst_ipi.csv"},
      {"TB_ORIGEM", "origem.csv"},
      {"TB_CRT", "crt.csv"},
      {"TB_FORMA_PAGAMENTO", "forma_pagamento.csv"},
      {"TB_UNIDADE", "unidades.csv"},
      {"TB_REF_CCLASSTRIB_IBS_CBS", "cclasstrib.csv"},
  };
  return sementes;
}

QStringList TCriacaoBanco::Tabelas() {
  return {"TB_EMPRESA",
          "TB_CRT",
          "TB_CIDADE",
          "TB_PESSOA",
          "TB_UNIDADE",
          "TB_CFOP",
          "TB_NATOPERACAO",
          "TB_MENSAGEM_ADICIONAL",
          "TB_TRANSPORTADORA",
          "TB_ORIGEM",
          "TB_CST",
          "TB_CSTPIS",
          "TB_CSTCOFINS",
          "TB_CSTIPI",
          "TB_FORMA_PAGAMENTO",
          "TB_PRODUTO",
          "TB_NFE",
          "TB_NFE_ITEM",
          "TB_NFE_EVENTO",
          "TB_NFE_INUTILIZACAO",
          "TB_NFE_RECEBIDA",
          "TB_NFE_RECEBIDA_EVENTO",
          "TB_NFE_RECEBIDA_NSU",
          "TB_PRODUTO_FORNECEDOR",
          "TB_IBPT",
          "TB_REF_CCLASSTRIB_IBS_CBS",
          "TB_LOG_VERSAO",
          "TB_CONTINGENCIA"};
}

QList<QStringList> TCriacaoBanco::doLeCsv(const QString &aArquivo) {
  const QString texto = TextoArquivo(aArquivo);
  QList<QStringList> linhas;
  QStringList campos;
  QString campo;
  bool entreAspas = false, linhaIniciada = false;
  const int n = int(texto.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = texto[i];
    if (entreAspas) {
      if (c == '"') {
        if (i + 1 < n && texto[i + 1] == '"') {
          campo += '"';
          ++i;
        } else {
          entreAspas = false;
        }
      } else {
        campo += c;
      }
      continue;
    }
    if (c == '"') {
      entreAspas = true;
      linhaIniciada = true;
    } else if (c == ',') {
      campos << campo;
      campo.clear();
      linhaIniciada = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < n && texto[i + 1] == '\n') ++i;
      if (linhaIniciada || !campo.isEmpty()) {
        campos << campo;
        linhas << campos;
      }
      campos.clear();
      campo.clear();
      linhaIniciada = false;
    } else {
      campo += c;
      linhaIniciada = true;
    }
  }
  if (linhaIniciada || !campo.isEmpty()) {
    campos << campo;
    linhas << campos;
  }
  return linhas;
}

QString TCriacaoBanco::doScriptCriacao(const QString &aPastaRecursos, TTipoBanco aTipo) {
  return TDialeto::doExpandeModelo(TextoArquivo(aPastaRecursos + "/db/Criacao.sql"), aTipo);
}

void TCriacaoBanco::doCriaBancoFirebird(const QString &aArquivo, const QString &aServidor,
                                        const QString &aPorta, const QString &aUsuario,
                                        const QString &aSenha) {
  auto literal = [](const QString &t) { return "'" + QString(t).replace('\'', "''") + "'"; };
  QString alvo = aArquivo;
  if (!aServidor.trimmed().isEmpty())
    alvo = aServidor.trimmed() + (aPorta.isEmpty() ? QString() : "/" + aPorta) + ":" + aArquivo;
  QString sql = "CREATE DATABASE " + literal(alvo) + " USER " +
                literal(aUsuario.isEmpty() ? QStringLiteral("SYSDBA") : aUsuario);
  if (!aSenha.isEmpty()) sql += " PASSWORD " + literal(aSenha);
  sql += QStringLiteral(" PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8");
  const QByteArray comando = sql.toUtf8();
  Banco::doPreparaFirebirdEmbutido();

  ISC_STATUS_ARRAY status{};
  isc_db_handle banco = 0;
  isc_tr_handle transacao = 0;
  if (isc_dsql_execute_immediate(status, &banco, &transacao, 0, comando.constData(), 3, nullptr)) {
    QString mensagem;
    const ISC_STATUS *vetor = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof(buffer), &vetor)) {
      if (!mensagem.isEmpty()) mensagem += ' ';
      mensagem += QString::fromLocal8Bit(buffer);
    }
    throw EVelarix(QStringLiteral("Erro ao criar o banco Firebird %1: %2").arg(aArquivo, mensagem));
  }
  isc_detach_database(status, &banco);
}

namespace {
QString MensagemFirebird(const ISC_STATUS *aStatus) {
  QString mensagem;
  const ISC_STATUS *vetor = aStatus;
  char buffer[1024];
  while (fb_interpret(buffer, sizeof(buffer), &vetor)) {
    if (!mensagem.isEmpty()) mensagem += ' ';
    mensagem += QString::fromLocal8Bit(buffer);
  }
  return mensagem;
}
} // namespace

namespace {
// Parameter block of an attachment or a creation.
class TParametrosBanco {
public:
  TParametrosBanco() { fBytes.append(char(isc_dpb_version1)); }
  TParametrosBanco &Texto(char aItem, const QByteArray &aValor) {
    const QByteArray v = aValor.left(255);
    fBytes.append(aItem).append(char(v.size())).append(v);
    return *this;
  }
  TParametrosBanco &Inteiro(char aItem, quint32 aValor) {
    fBytes.append(aItem).append(char(4));
    for (int i = 0; i < 4; ++i)
      fBytes.append(char((aValor >> (8 * i)) & 0xFF));
    return *this;
  }
  TParametrosBanco &Byte(char aItem, char aValor) {
    fBytes.append(aItem).append(char(1)).append(aValor);
    return *this;
  }
  const char *Dados() const { return fBytes.constData(); }
  short Tamanho() const { return short(fBytes.size()); }

private:
  QByteArray fBytes;
};

QByteArray UsuarioFirebird(const QString &aUsuario) {
  return (aUsuario.isEmpty() ? QStringLiteral("SYSDBA") : aUsuario).toUtf8();
}

// An attachment of this process to an embedded database file, detached when it goes. While
// one is held the engine keeps the file open and its caches warm, so the program's own
// connection can close and open again without the engine shutting the database down and
// starting it again (library and character-set loading, file and lock set-up) every time.
class TAnexoFirebird {
public:
  TAnexoFirebird() = default;
  TAnexoFirebird(const TAnexoFirebird &) = delete;
  TAnexoFirebird &operator=(const TAnexoFirebird &) = delete;
  ~TAnexoFirebird() { doSolta(); }

  // Creates the file (UTF-8, 16 KB pages) with synchronous writes switched off and keeps the
  // attachment the creation made.
  void doCria(const QString &aArquivo, const QString &aUsuario) {
    doSolta();
    Banco::doPreparaFirebirdEmbutido();
    TParametrosBanco dpb;
    dpb.Texto(isc_dpb_user_name, UsuarioFirebird(aUsuario))
        .Inteiro(isc_dpb_page_size, 16384)
        .Texto(isc_dpb_set_db_charset, "UTF8")
        .Inteiro(isc_dpb_sql_dialect, 3)
        .Byte(isc_dpb_force_write, 0);
    const QByteArray caminho = aArquivo.toUtf8();
    ISC_STATUS_ARRAY status{};
    if (isc_create_database(status, 0, caminho.constData(), &fBanco, dpb.Tamanho(), dpb.Dados(),
                            0)) {
      fBanco = 0;
      throw EVelarix(
          QStringLiteral("Erro ao criar o banco Firebird %1: %2").arg(aArquivo, MensagemFirebird(status)));
    }
  }
  // Attaches to an existing file; false when that fails (the program's connection then
  // reports why).
  bool doTentaAnexar(const QString &aArquivo, const QString &aUsuario) {
    doSolta();
    Banco::doPreparaFirebirdEmbutido();
    TParametrosBanco dpb;
    dpb.Texto(isc_dpb_user_name, UsuarioFirebird(aUsuario));
    const QByteArray caminho = aArquivo.toUtf8();
    ISC_STATUS_ARRAY status{};
    if (isc_attach_database(status, 0, caminho.constData(), &fBanco, dpb.Tamanho(), dpb.Dados()))
      fBanco = 0;
    return fBanco != 0;
  }
  void doSolta() {
    if (!fBanco) return;
    ISC_STATUS_ARRAY status{};
    isc_detach_database(status, &fBanco);
    fBanco = 0;
  }

private:
  isc_db_handle fBanco = 0;
};
} // namespace

void TCriacaoBanco::doDefineEscritaForcada(const QString &aArquivo, const QString &aUsuario,
                                           bool aForcada) {
  TParametrosBanco dpb;
  dpb.Texto(isc_dpb_user_name, UsuarioFirebird(aUsuario))
      .Byte(isc_dpb_force_write, aForcada ? 1 : 0);
  const QByteArray caminho = aArquivo.toUtf8();
  ISC_STATUS_ARRAY status{};
  isc_db_handle banco = 0;
  if (isc_attach_database(status, 0, caminho.constData(), &banco, dpb.Tamanho(), dpb.Dados()))
    throw EVelarix(QStringLiteral("Erro ao abrir %1: %2").arg(aArquivo, MensagemFirebird(status)));
  isc_detach_database(status, &banco);
}

namespace {
qlonglong ContaLinhas(const iConexaoPtr &aConexao, const QString &aTabela) {
  QSqlQuery q(aConexao->RetornaConexao());
  if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(aTabela)))
    throw EVelarix(aTabela + ": " + TextoErro(q.lastError()));
  return q.next() ? q.value(0).toLongLong() : 0;
}
} // namespace

bool TCriacaoBanco::IsCriacaoInterrompida(const iConexaoPtr &aConexao) {
  if (ContaLinhas(aConexao, QStringLiteral("TB_LOG_VERSAO")) > 0) return false;
  for (const TTabelaSemente &s : Sementes())
    if (ContaLinhas(aConexao, s.Tabela) > 0) return false;
  return true;
}

void TCriacaoBanco::doInit(const iConexaoPtr &aConexao, const QString &aPastaRecursos,
                           const std::function<void(const QString &)> &aProgresso) {
  auto progresso = [&](const QString &t) {
    if (aProgresso) aProgresso(t);
  };
  const TTipoBanco tipo = aConexao->TipoBanco();
  const QString arquivo = aConexao->ValorDataBase();
  const bool embutido = aConexao->ValorServer().trimmed().isEmpty();
  bool criouArquivo = false;

  // Read everything first: a missing resource must not leave a half-made database.
  const QString script = doScriptCriacao(aPastaRecursos, tipo);
  QList<QPair<QString, QList<QStringList>>> dados;
  for (const TTabelaSemente &s : Sementes())
    dados.append({s.Tabela, doLeCsv(aPastaRecursos + "/tabelas/" + s.Arquivo)});

  if (arquivo.trimmed().isEmpty())
    throw EVelarix(
        QStringLiteral("Informe o banco de dados (chave \"Database\" da seção CONEXAO) !"));
  // Embedded Firebird: one attachment of our own stays open for the whole run, so each step
  // finds the database loaded.
  TAnexoFirebird anexo;
  // The client library blocks without end on a lock left by a stuck process: find out first,
  // within a bound.
  if (tipo == TTipoBanco::tbFirebird && embutido)
    Banco::doAguardaBancoLivre(arquivo, aConexao->ValorUser(), QString());
  if (tipo == TTipoBanco::tbFirebird && embutido && !QFileInfo::exists(arquivo)) {
    progresso(QStringLiteral("Criando o arquivo %1").arg(arquivo));
    // The new file is filled without waiting for the disk on every write; synchronous
    // writes are switched back on before init returns.
    try {
      anexo.doCria(arquivo, aConexao->ValorUser());
    } catch (...) {
      // A creation that failed half-way (a full disk) leaves a file no later run can use.
      QFile::remove(arquivo);
      throw;
    }
    criouArquivo = true;
  } else if (tipo == TTipoBanco::tbFirebird && embutido) {
    anexo.doTentaAnexar(arquivo, aConexao->ValorUser());
  } else if (tipo == TTipoBanco::tbSQLite && !QFileInfo::exists(arquivo)) {
    progresso(QStringLiteral("Criando o arquivo %1").arg(arquivo));
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly))
      throw EVelarix(QStringLiteral("Não foi possível criar %1: %2").arg(arquivo, f.errorString()));
    criouArquivo = true;
  }

  if (tipo == TTipoBanco::tbPostgreSQL || tipo == TTipoBanco::tbMySQL)
    doCriaBancoNoServidor(aConexao, progresso);
  aConexao->Conectar();
  QStringList existentes;
  for (const QString &t : Tabelas())
    if (TServiceGeral::IsTabelaExiste(t, aConexao)) existentes << t;
  // The structure is committed before the seed rows: a run stopped in between (killed, broken
  // pipe) leaves every table and no row at all, not even the version record. That run is
  // taken up where it stopped.
  const bool retomar = existentes.size() == Tabelas().size() && IsCriacaoInterrompida(aConexao);
  if (!existentes.isEmpty() && !retomar)
    throw EVelarix(
        QStringLiteral("As tabelas do banco de dados já existem (%1). Nada foi alterado.")
            .arg(existentes.join(QStringLiteral(", "))));

  QStringList criadas;
  try {
    if (retomar) {
      progresso(QStringLiteral("Retomando a criação interrompida: as tabelas existem sem as "
                               "linhas das tabelas de códigos"));
    } else {
      progresso(QStringLiteral("Criando as tabelas"));
      const QStringList instrucoes = TExecDDLQt::doSeparaInstrucoes(script);
      // One commit for the whole structure: each DDL commit would wait for the disk.
      aConexao->AbrirTransacao();
      for (const QString &instrucao : instrucoes) {
        aConexao->ExecuteSQLDireto(instrucao);
        static const QRegularExpression criaTabela(QStringLiteral("^CREATE\\s+TABLE\\s+(\\w+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
        const auto m = criaTabela.match(instrucao);
        if (m.hasMatch()) criadas << m.captured(1).toUpper();
      }
      aConexao->ExecuteSQLDireto(
          TDialeto::doTraduzComando(TServiceLogAtualizacao::SqlCriaTabelaLog(), tipo));
      criadas << QStringLiteral("TB_LOG_VERSAO");
      aConexao->FecharTransacao();
    }

    // One transaction and one prepared statement per table, re-bound for every row.
    aConexao->AbrirTransacao();
    QSqlDatabase db = aConexao->RetornaConexao();
    for (const auto &[tabela, linhas] : dados) {
      if (linhas.isEmpty()) continue;
      const QStringList colunas = linhas.first();
      progresso(QStringLiteral("Gravando %1 (%2 linhas)").arg(tabela).arg(linhas.size() - 1));
      QStringList marcas;
      for (int i = 0; i < colunas.size(); ++i)
        marcas << QStringLiteral("?");
      QSqlQuery q(db);
      if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(tabela, colunas.join(QStringLiteral(", ")),
                              marcas.join(QStringLiteral(", ")))))
        throw EVelarix(tabela + ": " + TextoErro(q.lastError()));
      for (int l = 1; l < linhas.size(); ++l) {
        const QStringList &valores = linhas[l];
        for (int c = 0; c < colunas.size(); ++c)
          q.bindValue(c, ValorSemente(colunas[c], c < valores.size() ? valores[c] : QString()));
        if (!q.exec())
          throw EVelarix(QStringLiteral("%1, linha %2: %3")
                             .arg(tabela)
                             .arg(l + 1)
                             .arg(TextoErro(q.lastError())));
      }
    }
    // The version record goes with the seed rows: a database has both or neither.
    TServiceLogAtualizacao::doInsert(QStringLiteral(VELARIX_VERSAO_TEXTO), aConexao);
    aConexao->FecharTransacao();
    aConexao->Desconectar();
    // Every run, not only the one that made the file: a run that was stopped after creating
    // the file (with synchronous writes off) and taken up later must not leave them off.
    if (tipo == TTipoBanco::tbFirebird && embutido)
      doDefineEscritaForcada(arquivo, aConexao->ValorUser(), true);
    anexo.doSolta();
  } catch (const std::exception &e) {
    const QString erro = MensagemDaExcecao(e);
    QStringList restantes;
    try {
      if (aConexao->isTransacaoAberta()) aConexao->CancelarTransacao();
      aConexao->Conectar();
      for (int i = int(criadas.size()) - 1; i >= 0; --i) {
        try {
          aConexao->ExecuteSQLDireto("DROP TABLE " + criadas[i]);
        } catch (...) {
        }
      }
      for (const QString &t : Tabelas())
        if (TServiceGeral::IsTabelaExiste(t, aConexao)) restantes << t;
      aConexao->Desconectar();
    } catch (...) {
      restantes << QStringLiteral("(não foi possível verificar)");
    }
    anexo.doSolta(); // the file may be removed below
    try {
      aConexao->Desconectar();
    } catch (...) {
    }
    QString situacao;
    // A file this run created goes whatever state it is in (on a full disk even the clean-up
    // above fails); a file that was there before is never removed.
    if (criouArquivo && QFile::remove(arquivo))
      situacao = QStringLiteral("O arquivo %1 foi removido.").arg(arquivo);
    else if (restantes.isEmpty())
      situacao = QStringLiteral("Nenhuma tabela ficou no banco de dados.");
    else
      situacao = QStringLiteral("Tabelas que ficaram no banco de dados: %1.")
                     .arg(restantes.join(QStringLiteral(", ")));
    throw EVelarix(QStringLiteral("[CRIAR BANCO DE DADOS] ") + erro + QStringLiteral("\r\n") +
                   situacao);
  }
}

void TCriacaoBanco::doCriaBancoNoServidor(const iConexaoPtr &aConexao,
                                          const std::function<void(const QString &)> &aProgresso) {
  try {
    aConexao->Conectar();
    return;
  } catch (const std::exception &e) {
    // Only a plain name is created; anything else keeps the driver's error.
    const QString nome = aConexao->ValorDataBase();
    static const QRegularExpression simples(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString erroOriginal = MensagemDaExcecao(e);
    if (!simples.match(nome).hasMatch() || !erroOriginal.contains(nome)) throw;
    const bool postgres = aConexao->TipoBanco() == TTipoBanco::tbPostgreSQL;
    const QString administrativa = QStringLiteral("velarix-admin-") + nome;
    QString erro;
    {
      QSqlDatabase modelo = aConexao->RetornaConexao();
      QSqlDatabase db = QSqlDatabase::cloneDatabase(modelo, administrativa);
      db.setDatabaseName(postgres ? QStringLiteral("postgres") : QString());
      if (!db.open()) {
        erro = TextoErro(db.lastError());
      } else {
        QSqlQuery q(db);
        const QString sql =
            postgres ? QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(nome)
                     : QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(nome);
        if (!q.exec(sql)) erro = TextoErro(q.lastError());
        db.close();
      }
    }
    QSqlDatabase::removeDatabase(administrativa);
    if (!erro.isEmpty()) throw EVelarix(erroOriginal + QStringLiteral("\r\n") + erro);
    if (aProgresso) aProgresso(QStringLiteral("Banco de dados %1 criado no servidor").arg(nome));
  }
}

TCriacaoBanco::TInformacao TCriacaoBanco::doVerifica(const iConexaoPtr &aConexao,
                                                     const QString &aPastaRecursos) {
  TInformacao info;
  info.Tipo = Banco::NomeTipoBanco(aConexao->TipoBanco());
  info.Engine = QStringLiteral("Qt SQL (%1)").arg(aConexao->ValorDriver());
  aConexao->Conectar();
  QSqlDatabase db = aConexao->RetornaConexao();
  {
    QSqlQuery q(db);
    if (!q.exec(TDialeto::doConsultaVersao(aConexao->TipoBanco())))
      throw EVelarix(TextoErro(q.lastError()));
    if (q.next()) info.VersaoServidor = q.value(0).toString().trimmed();
  }
  for (const TTabelaSemente &s : Sementes()) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(s.Tabela)))
      throw EVelarix(s.Tabela + ": " + TextoErro(q.lastError()));
    info.Contagens.append({s.Tabela, q.next() ? q.value(0).toLongLong() : 0});
  }
  {
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM TB_IBPT")) && q.next())
      info.Contagens.append({QStringLiteral("TB_IBPT"), q.value(0).toLongLong()});
  }
  if (aConexao->TipoBanco() == TTipoBanco::tbFirebird) {
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE")) && q.next()) {
      if (q.value(0).toInt() == 1) {
        info.EscritaForcada = QStringLiteral("ligada");
      } else if (aConexao->ValorServer().trimmed().isEmpty()) {
        // Without synchronous writes a power cut can corrupt the file: switched back on here.
        q.finish();
        aConexao->Desconectar();
        doDefineEscritaForcada(aConexao->ValorDataBase(), aConexao->ValorUser(), true);
        aConexao->Conectar();
        db = aConexao->RetornaConexao();
        info.EscritaForcada = QStringLiteral("estava desligada e foi religada");
      } else {
        info.EscritaForcada = QStringLiteral("desligada");
        info.Faltas << QStringLiteral("A escrita síncrona (forced writes) está desligada no "
                                      "servidor: ligue-a com gfix -write sync");
      }
    }
  }
  if (!aPastaRecursos.isEmpty()) {
    // Every shipped code row must be there: a table with fewer rows than its file is not a
    // healthy database, whatever the connection says.
    for (int i = 0; i < Sementes().size(); ++i) {
      const TTabelaSemente &s = Sementes()[i];
      const qlonglong esperadas =
          qMax<qlonglong>(0, doLeCsv(aPastaRecursos + "/tabelas/" + s.Arquivo).size() - 1);
      const qlonglong linhas = info.Contagens[i].second;
      if (linhas < esperadas)
        info.Faltas
            << QStringLiteral("%1: %2 de %3 linhas").arg(s.Tabela).arg(linhas).arg(esperadas);
    }
    if (ContaLinhas(aConexao, QStringLiteral("TB_LOG_VERSAO")) == 0)
      info.Faltas << QStringLiteral("TB_LOG_VERSAO: a criação do banco não foi concluída");
  }
  aConexao->Desconectar();
  return info;
}

namespace {
const QString CONEXAO = QStringLiteral("CONEXAO");

// "host:path" or "host/port:path" in "Database" reaches a Firebird server even with
// "Servidor" empty; a drive letter ("C:") is one character and stays a file.
bool IsDatabaseEmServidor(const QString &aDatabase) {
  static const QRegularExpression servidor(QStringLiteral("^[^/\\\\:]{2,}(/\\d+)?:"));
  return servidor.match(aDatabase.trimmed()).hasMatch();
}
} // namespace

TCriacaoBanco::TSituacaoBanco TCriacaoBanco::doSituacao() {
  TSituacaoBanco situacao;
  situacao.Ini = THelperIni::doCaminhoArquivo(QString());
  if (!QFileInfo::exists(situacao.Ini)) {
    situacao.Falta = TFaltaBanco::fbSemIni;
    return situacao;
  }
  const int tipo = THelperIni::doLeInteger(CONEXAO, QStringLiteral("TIPO_BANCO"), 0);
  // An unknown kind is refused by the connection factory with its own message.
  if (tipo < int(TTipoBanco::tbFirebird) || tipo > int(TTipoBanco::tbMySQL)) return situacao;
  situacao.Tipo = static_cast<TTipoBanco>(tipo);
  const QString servidor = THelperIni::doLeString(CONEXAO, QStringLiteral("Servidor"));
  situacao.Database = TFactoryConexao::doCaminhoBanco(
      THelperIni::doLeString(CONEXAO, QStringLiteral("Database")), situacao.Tipo, servidor);
  const bool arquivo = situacao.Tipo == TTipoBanco::tbSQLite ||
                       (situacao.Tipo == TTipoBanco::tbFirebird && servidor.trimmed().isEmpty() &&
                        !IsDatabaseEmServidor(situacao.Database));
  if (!arquivo) return situacao;
  if (situacao.Database.trimmed().isEmpty())
    situacao.Falta = TFaltaBanco::fbSemBanco;
  else if (!QFileInfo::exists(situacao.Database.trimmed()))
    situacao.Falta = TFaltaBanco::fbArquivoAusente;
  return situacao;
}

QString TCriacaoBanco::doBancoPadrao(const QString &aPasta, TTipoBanco aTipo) {
  return QDir(aPasta).absoluteFilePath(aTipo == TTipoBanco::tbSQLite
                                           ? QStringLiteral("velarix.sqlite")
                                           : QStringLiteral("velarix.fdb"));
}

QString TCriacaoBanco::doPastaRecursos(const QString &aPreferida) {
  if (!aPreferida.isEmpty()) return aPreferida;
  // The program folder's own copy of the creation script when it has one (an update put it
  // there), else the shipped resources (beside the executable, or the installed share folder).
  const QString criacao = THelperSystem::doCaminhoRecurso(QStringLiteral("db/Criacao.sql"));
  return QDir::cleanPath(QFileInfo(criacao).absolutePath() + QStringLiteral("/.."));
}

TCriacaoBanco::TResultadoInit TCriacaoBanco::doInitPadrao(const QString &aPastaBanco,
                                                          const QString &aPastaRecursos,
                                                          const TProgressoInit &aProgresso) {
  QElapsedTimer relogio;
  relogio.start();
  // Settings, file, structure, one step per seeded table, the end.
  const int total = int(Sementes().size()) + 4;
  int passo = 0;
  auto avanca = [&](const QString &aTexto) {
    passo = qMin(passo + 1, total - 1);
    if (aProgresso) aProgresso(passo, total, aTexto);
  };

  TResultadoInit resultado;
  resultado.Ini = THelperIni::doCaminhoArquivo(QString());
  TSituacaoBanco situacao = doSituacao();
  const QString databaseAnterior = situacao.Database;
  bool databasePreenchido = false;
  if (situacao.Falta == TFaltaBanco::fbSemIni) {
    const QString banco = doBancoPadrao(aPastaBanco, TTipoBanco::tbFirebird);
    THelperIni::doGravaInteger(CONEXAO, QStringLiteral("TIPO_BANCO"), 0);
    // Relative to the settings' folder when it lies there: the folder can move.
    THelperIni::doGravaString(CONEXAO, QStringLiteral("Database"),
                              TFactoryConexao::doCaminhoParaIni(banco));
    THelperIni::doGravaString(CONEXAO, QStringLiteral("User_name"), QStringLiteral("SYSDBA"));
    resultado.IniGravado = true;
    avanca(QStringLiteral("Gravado %1 (Firebird embarcado: %2)").arg(resultado.Ini, banco));
  } else if (situacao.Falta == TFaltaBanco::fbSemBanco) {
    const QString banco = doBancoPadrao(aPastaBanco, situacao.Tipo);
    THelperIni::doGravaString(CONEXAO, QStringLiteral("Database"),
                              TFactoryConexao::doCaminhoParaIni(banco));
    databasePreenchido = true;
    avanca(QStringLiteral("Gravado Database=%1 em %2").arg(banco, resultado.Ini));
  }
  // Settings written by this run go again when the creation fails: the next start finds
  // things as they were.
  auto desfazIni = [&] {
    if (resultado.IniGravado)
      QFile::remove(resultado.Ini);
    else if (databasePreenchido)
      THelperIni::doGravaString(CONEXAO, QStringLiteral("Database"), databaseAnterior);
  };
  try {
    situacao = doSituacao();
    if (situacao.Falta == TFaltaBanco::fbArquivoAusente) {
      const QString pasta = QFileInfo(situacao.Database.trimmed()).absolutePath();
      if (!QDir(pasta).exists()) {
        if (!QDir().mkpath(pasta))
          throw EVelarix(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
        avanca(QStringLiteral("Criada a pasta %1").arg(pasta));
      }
    }
    const iConexaoPtr conexao = TFactoryConexao::New();
    doInit(conexao, aPastaRecursos, avanca);
    resultado.Tipo = conexao->TipoBanco();
    resultado.Database = conexao->ValorDataBase();
  } catch (...) {
    desfazIni();
    throw;
  }
  resultado.Milissegundos = relogio.elapsed();
  if (aProgresso)
    aProgresso(total, total,
               QStringLiteral("Banco de dados criado (%1: %2) em %3 ms")
                   .arg(Banco::NomeTipoBanco(resultado.Tipo), resultado.Database)
                   .arg(resultado.Milissegundos));
  return resultado;
}
